#pragma once

#include <QMetaType>
#include <QString>

// How a start of Octave went: one value that one reporter in the window turns into words.
struct LaunchResult {
    enum class Kind {
        Ok,
        StartFailed, // the system refused to run the program; message says why
        NotOctave,   // it ran but did not greet with "GNU Octave"
        NoOutput,    // it greeted with nothing in time
        EndedEarly,  // it greeted and ended before its first prompt
        Ungreeted,   // it ended before it greeted; message says how (exit code or signal)
    };

    Kind kind = Kind::Ok;
    QString message;

    bool ok() const { return kind == Kind::Ok; }
    static LaunchResult success() { return {}; }
    static LaunchResult failure(Kind kind, const QString& message = {}) { return {kind, message}; }
};
Q_DECLARE_METATYPE(LaunchResult)
