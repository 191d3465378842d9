#pragma once

#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// One frame of a program stopped at `debug>`: the function, its file and the line it is at
// (in a caller, the line of the call).
struct CallFrame {
    QString function;
    QString file;
    int line = 0;

    friend bool operator==(const CallFrame&, const CallFrame&) = default;
};

// The frames of a stopped program, innermost first, and the one `debug>` is in.
struct CallStack {
    QList<CallFrame> frames;
    // An index into frames; frames.size() for the top level (the workspace of the prompt).
    int current = 0;

    bool atTopLevel() const { return current == frames.size(); }
    friend bool operator==(const CallStack&, const CallStack&) = default;
};

// The hidden query that lists the frames at `debug>` (through __vantrel_callstack__.m), the
// reader of its answer, and the commands that move to another frame.
namespace call_stack {

// A call with no value, so `ans` stays as it was; the helper is told whether the frame has one.
QByteArray query();

// The frames, or nullopt (with a reason in *error) when the text is not one whole answer.
std::optional<CallStack> parse(QByteArrayView text, QString* error = nullptr);

// The name Octave's own messages give a frame: "f1>g1" for a subfunction of f1.m.
QString title(const CallFrame& frame);

// The line that moves `debug>` from frame from to frame to (frames.size() is the top level):
// "dbup 2", "dbdown 1"; empty when they are the same.
QByteArray moveCommand(int from, int to);

} // namespace call_stack
