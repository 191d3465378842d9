/*
 * Drives the launches through calls on the session and the three signals it sends back. A start or
 * replacement that returns ok is only provisional: m_attempt or m_replacing records what was
 * asked, and the matching handler takes that record out before acting, so a verdict nobody waits
 * for is ignored. What a refusal leads to (the next candidate, a question or just a message)
 * depends on the record. stop() can arrive while a dialog is open, so m_stopped is tested again
 * after dialogs return.
 */
#include "session/LaunchPolicy.h"

#include "session/OctaveLaunch.h"
#include "session/OctaveSession.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString kNotOctave =
    QStringLiteral("The executable you choose doesn't seem to be GNU Octave executable\r\n"
                   "Please choose the correct one");
const QString kNoneChosen =
    QStringLiteral("You haven't chosen any GNU Octave executable\r\n"
                   "Please set it later under Octave->Choose Octave executable");
const QString kInformation = QStringLiteral("Information");

// A folder does not count, and neither does an empty path; whether the file can be run shows only
// when the session tries it.
bool isExistingFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

} // namespace

LaunchPolicy::LaunchPolicy(OctaveSession* session, Dialogs dialogs, QObject* parent)
    : QObject(parent), m_session(session), m_dialogs(std::move(dialogs))
{
    connect(m_session, &OctaveSession::launchFinished, this, &LaunchPolicy::onLaunchFinished);
    connect(m_session, &OctaveSession::replaced, this, &LaunchPolicy::onReplaced);
    connect(m_session, &OctaveSession::replacementFailed, this, &LaunchPolicy::onReplacementFailed);
}

QStringList LaunchPolicy::candidates() const
{
    // Nothing is cached: without a list of its own this searches again at each call, and
    // launchCandidate() goes on by index into the result.
    return m_candidates.isEmpty() ? octave_launch::searchPath() : m_candidates;
}

bool LaunchPolicy::isLaunching() const
{
    // Starts are recorded in m_attempt and replacements in m_replacing, so both have to be looked
    // at.
    return m_attempt.from != Attempt::From::Nothing || m_replacing != Replacing::Nothing;
}

QString LaunchPolicy::failureText(const LaunchResult& result)
{
    switch (result.kind) {
    case LaunchResult::Kind::Ok:
        return {};
    case LaunchResult::Kind::StartFailed:
        return result.message;
    case LaunchResult::Kind::NotOctave:
    case LaunchResult::Kind::NoOutput:
        return kNotOctave;
    case LaunchResult::Kind::Ungreeted:
        return QStringLiteral("The program ended before it greeted as GNU Octave: ") +
               result.message;
    case LaunchResult::Kind::EndedEarly:
        return result.message.isEmpty() ? kNotOctave
                                        : kNotOctave + QStringLiteral("\r\n\r\n") + result.message;
    }
    return kNotOctave;
}

void LaunchPolicy::setExePath(const QString& exe)
{
    // Setting the same path again is silent. From an empty start, launchFirst("/gone/octave")
    // emits twice: that path, then the empty one.
    if (exe == m_exePath)
        return;
    m_exePath = exe;
    emit exePathChanged(exe);
}

void LaunchPolicy::report(const LaunchResult& result)
{
    if (!result.ok() && !m_stopped)
        m_dialogs.inform(kInformation, failureText(result));
}

bool LaunchPolicy::confirmBusy()
{
    // Busy counts only while the process runs; an Octave that has ended has no command to lose, so
    // nobody is asked.
    if (!m_session->isBusy() || !m_session->isRunning())
        return true;
    return m_dialogs.confirmReplacingBusy();
}

void LaunchPolicy::launchFirst(const QString& exePath, const QString& workDir)
{
    m_workDir = workDir;
    setExePath(exePath);
    if (!isExistingFile(exePath)) {
        // An Octave on the search path needs no question at all.
        setExePath({});
        if (!launchCandidate(0, true))
            askForOctave();
        return;
    }
    const LaunchResult launched = m_session->launch(exePath, workDir);
    if (launched.ok()) {
        // Recorded as Settings, a later refusal is reported and the user asked; the search path is
        // not tried.
        m_attempt = {Attempt::From::Settings, -1, exePath};
        m_firstPending = true;
        return;
    }
    report(launched);
    if (LocateOctave())
        StartOctave();
}

void LaunchPolicy::checkFirst()
{
    // The exchange makes a second call do nothing, and so does a call when launchFirst() left no
    // launch waiting.
    if (!std::exchange(m_firstPending, false) || m_stopped)
        return;
    // On false the record goes, so isLaunching() stops counting this launch and a later verdict
    // for it is ignored.
    if (!m_session->checkLaunched())
        m_attempt = {};
}

bool LaunchPolicy::launchCandidate(qsizetype from, bool deferCheck)
{
    const QStringList found = candidates();
    for (qsizetype i = from; i < found.size(); ++i) {
        const QString& candidate = found[i];
        if (!isExistingFile(candidate))
            continue;
        const LaunchResult result = deferCheck ? m_session->launch(candidate, m_workDir)
                                               : m_session->start(candidate, m_workDir);
        if (result.ok()) {
            // The index lets a refusal resume behind this one: with a missing file at 0 and a
            // launch at 1, the next try begins at 2. ExePath stays as it is until the check has
            // passed.
            m_attempt = {Attempt::From::SearchPath, i, candidate};
            m_firstPending = deferCheck;
            return true;
        }
    }
    return false;
}

void LaunchPolicy::askForOctave()
{
    if (m_stopped)
        return;
    m_dialogs.inform(
        QStringLiteral("Octave executable not set or invalid"),
        QStringLiteral("You haven't told the program where to look for GNU Octave executable "
                       "or it points to a non-existent file\r\n"
                       "You will be able to choose after clicking OK"));
    // An empty path makes StartOctave() open the file dialog before it starts anything.
    setExePath({});
    StartOctave();
}

void LaunchPolicy::StartOctave()
{
    // A path already set is tried before the user is asked. The loop ends when a start is
    // accepted, the user gives up or stop() was called.
    for (;;) {
        if (m_stopped || (m_exePath.isEmpty() && !LocateOctave()))
            return;
        const LaunchResult result = m_session->start(m_exePath, m_workDir);
        if (result.ok()) {
            m_attempt = {Attempt::From::Chosen, -1, m_exePath};
            return;
        }
        report(result);
        if (!LocateOctave())
            return;
    }
}

bool LaunchPolicy::LocateOctave()
{
    if (m_stopped)
        return false;
    QString chosen;
    if (!m_dialogs.chooseProgram(&chosen)) {
        if (!m_stopped)
            m_dialogs.inform(kInformation, kNoneChosen);
        return false;
    }
    if (m_stopped)
        return false;
    // ExePath changes here, before the program has been tried, so a pick that is then refused
    // stays in it. chooseOther() does not come this way for that reason.
    setExePath(chosen);
    return true;
}

void LaunchPolicy::onLaunchFinished(const LaunchResult& result)
{
    // Emptied first because the steps below can start another Octave and store a new record, which
    // clearing at the end would wipe out.
    const Attempt attempt = std::exchange(m_attempt, {});
    if (attempt.from == Attempt::From::Nothing || m_stopped)
        return;
    if (result.ok()) {
        // Settings and Chosen starts had ExePath set beforehand; a candidate gets there only now,
        // as an absolute path. This must precede the copy into m_verifiedExe.
        if (attempt.from == Attempt::From::SearchPath)
            setExePath(QFileInfo(attempt.exe).absoluteFilePath());
        m_verifiedExe = m_exePath;
        emit launched();
        return;
    }
    if (attempt.from == Attempt::From::SearchPath) {
        // Each refused candidate quietly gives way to the next, then the question comes.
        if (!launchCandidate(attempt.candidate + 1, false))
            askForOctave();
        return;
    }
    report(result);
    if (LocateOctave())
        StartOctave();
}

void LaunchPolicy::restart(const QString& workDir)
{
    // Asked before any state is touched, so a "no" leaves a start or replacement under way as it
    // was.
    if (m_stopped || !confirmBusy())
        return;
    // Whatever start was under way gives way to this one.
    m_attempt = {};
    m_firstPending = false;
    m_replacing = Replacing::Nothing;
    if (m_verifiedExe.isEmpty()) {
        // No Octave ever passed the check in this run: go through the whole launch.
        m_session->terminate();
        emit restarted();
        StartOctave();
        return;
    }
    // The old Octave is only replaced once the new one shows its first prompt, so a failed
    // restart loses nothing.
    const LaunchResult result =
        m_session->replace(m_verifiedExe, QDir(workDir).exists() ? workDir : m_workDir);
    // A refusal leaves m_verifiedExe alone, so the next restart tries the same program again.
    if (!result.ok()) {
        report(result);
        return;
    }
    m_replacing = Replacing::Restart;
}

void LaunchPolicy::chooseOther(const QString& workDir)
{
    // Kept for onReplacementFailed(), which has to ask again but receives only the result.
    m_chooseDir = workDir;
    for (;;) {
        QString chosen;
        // Cancelling the dialog or refusing to end a busy Octave leaves all launch records
        // unchanged.
        if (m_stopped || !m_dialogs.chooseProgram(&chosen) || m_stopped || !confirmBusy() ||
            m_stopped)
            return;
        m_attempt = {};
        m_firstPending = false;
        m_replacing = Replacing::Nothing;
        // The running Octave keeps working until the new one has shown its first prompt.
        const LaunchResult result = m_session->replace(chosen, workDir);
        if (result.ok()) {
            // The pick waits here instead of in ExePath: until onReplaced() both ExePath and
            // m_verifiedExe still name the earlier program, so a refusal needs no undoing.
            m_choosing = chosen;
            m_replacing = Replacing::Choose;
            return;
        }
        report(result);
    }
}

void LaunchPolicy::onReplaced()
{
    const Replacing what = std::exchange(m_replacing, Replacing::Nothing);
    if (what == Replacing::Nothing || m_stopped)
        return;
    if (what == Replacing::Restart) {
        emit restarted();
    } else {
        // The old output stays: it is the user's work. The new banner follows below it.
        setExePath(m_choosing);
        m_verifiedExe = m_choosing;
        emit nowUsing(m_choosing);
    }
    // Comes last, after restarted() or nowUsing(), so the console is prepared before the new
    // prompt is shown.
    emit launched();
}

void LaunchPolicy::onReplacementFailed(const LaunchResult& result)
{
    const Replacing what = std::exchange(m_replacing, Replacing::Nothing);
    if (what == Replacing::Nothing || m_stopped)
        return;
    report(result);
    // As after a failed check: the user may pick another program, once the session is done
    // with the refused one.
    if (what == Replacing::Choose)
        QTimer::singleShot(0, this, [this] {
            // Tested again because stop() may come between the scheduling and this call.
            if (!m_stopped)
                chooseOther(m_chooseDir);
        });
}

void LaunchPolicy::stop()
{
    // Nothing sets this back, so the object cannot launch again. Clearing the records also turns
    // isLaunching() false; the session itself is not touched.
    m_stopped = true;
    m_attempt = {};
    m_firstPending = false;
    m_replacing = Replacing::Nothing;
}
