#pragma once

#include "session/LaunchResult.h"

#include <functional>
#include <QObject>
#include <QString>
#include <QStringList>

class OctaveSession;

// Which Octave the session runs and what happens when one is refused: the first launch (the
// settings' program, else the search path's candidates in order, else one the user picks), a
// restart with the last program that passed the check, and the choice of another program while
// the old one keeps working. It says what the window must ask or tell, and knows no widgets.
class LaunchPolicy : public QObject {
    Q_OBJECT

public:
    // The window's dialogs.
    struct Dialogs {
        // The file dialog that picks an Octave program; false when it was cancelled.
        std::function<bool(QString* program)> chooseProgram;
        // An information box.
        std::function<void(const QString& caption, const QString& text)> inform;
        // Octave runs a command: true when the user lets it be ended for the new one.
        std::function<bool()> confirmReplacingBusy;
    };

    LaunchPolicy(OctaveSession* session, Dialogs dialogs, QObject* parent = nullptr);

    // Where the first launch looks when the settings name no program, in order; empty means
    // octave_launch::searchPath().
    void setCandidates(const QStringList& candidates) { m_candidates = candidates; }
    QStringList candidates() const;

    // [Octave] ExePath: the program the settings keep, changed by a pick or a passed check.
    QString exePath() const { return m_exePath; }
    // The last program that passed the check in this run; a restart reuses it.
    QString verifiedExe() const { return m_verifiedExe; }
    // A start, its check or a replacement is under way.
    bool isLaunching() const;

    // The first launch, while the settings are read: exePath (the settings' program) when it
    // names a file, else the first candidate that runs, in workDir. Its greeting is checked by
    // checkFirst(). What cannot even be launched is told and asked about at once: finding no
    // Octave, a program the system refuses to run.
    void launchFirst(const QString& exePath, const QString& workDir);
    // Once the window shows: the first launch's check, and what follows from its verdict.
    void checkFirst();
    // A new Octave in place of the running one, in workDir (gone: the first launch's
    // directory): the last verified program, or the whole first launch again when none passed.
    void restart(const QString& workDir);
    // Asks for a program and replaces the running Octave with it, started in workDir; a refused
    // one is told and another asked for.
    void chooseOther(const QString& workDir);
    // The window closes: nothing more is started, asked or told.
    void stop();

    // The words the window shows for a failed start.
    static QString failureText(const LaunchResult& result);

signals:
    // An Octave passed the check and is the session's: the window reads it and shows its prompt.
    void launched();
    // A restart's Octave took over (or the restart begins a whole launch): the console starts
    // afresh, before the new banner.
    void restarted();
    // A chosen program took over, before its banner.
    void nowUsing(const QString& exe);
    void exePathChanged(const QString& exePath);

private:
    // A start whose verdict is awaited.
    struct Attempt {
        enum class From { Nothing, Settings, SearchPath, Chosen } from = From::Nothing;
        qsizetype candidate = -1;
        QString exe;
    };
    enum class Replacing { Nothing, Restart, Choose };

    void setExePath(const QString& exe);
    // Launches (deferCheck) or starts the candidates from index `from` on until one runs.
    bool launchCandidate(qsizetype from, bool deferCheck);
    // Nothing on the search path works: the user is told and asked for a program.
    void askForOctave();
    // Starts ExePath, asking for one first when it is empty and again after a refusal.
    void StartOctave();
    // Asks for a program; false (and told so) when the user gave up.
    bool LocateOctave();
    bool confirmBusy();
    void report(const LaunchResult& result);
    void onLaunchFinished(const LaunchResult& result);
    void onReplaced();
    void onReplacementFailed(const LaunchResult& result);

    OctaveSession* m_session;
    Dialogs m_dialogs;
    QStringList m_candidates;
    QString m_exePath;
    // The first launch's directory.
    QString m_workDir;
    QString m_verifiedExe;
    Attempt m_attempt;
    // The first launch runs and waits for checkFirst().
    bool m_firstPending = false;
    Replacing m_replacing = Replacing::Nothing;
    QString m_choosing;
    QString m_chooseDir;
    bool m_stopped = false;
};
