#pragma once

#include "bridge/OctaveTransport.h"
#include "session/MarkerScanner.h"

#include <memory>
#include <optional>
#include <QString>
#include <QStringList>

// What a start of Octave depends on besides its markers and its terminal's size. Two launches
// with equal settings are interchangeable, so one launched before the window existed can stand in
// for the one the window asks for.
struct OctaveLaunchSettings {
    QString program;
    QString workDir;
    // "NAME=value" entries added to the environment Octave inherits from us.
    QStringList extraEnvironment;
    // Folders on Octave's path from its start.
    QStringList pathFolders;
    // Linux: standard input on a terminal with Octave's line editor.
    bool lineEditing = false;

    bool operator==(const OctaveLaunchSettings&) const = default;
};

// How a child ended that nobody listened to yet.
struct LaunchEnd {
    int exitCode = 0;
    bool crashed = false;
};

namespace octave_launch {

// The real child process, for a session or an early launch: the window never makes one itself.
std::unique_ptr<OctaveTransport> makeTransport();

// The exec of Octave for these settings: its arguments with the start-up code that sets this
// start's prompts, its environment, its terminal.
LaunchSpec makeSpec(const OctaveLaunchSettings& settings, const MarkerScanner::Markers& markers,
                    int rows, int columns, const QString& inputrc);

// The line editor's settings for Octave under Vantrel, written once per process; the file's
// name, or empty when it could not be written.
QString writeInputrc();

// The Octave programs looked for on the PATH (and on Windows in the installer's places), in the
// order a first start tries them.
QStringList searchPath();

// What a first start launches, from the settings file's [Octave] ExePath and LastDir (looked
// through, not parsed, since the file may hold a long history): ExePath when it names a file,
// else the first of candidates that does; LastDir when it is a directory, else programFolder.
// False when there is no Octave to launch.
bool firstChoice(const QString& iniFile, const QStringList& candidates,
                 const QString& programFolder, QString* exe, QString* workDir);

} // namespace octave_launch

// An Octave launched as early as the program can, from what the settings file says, so that it
// starts while the window is built. Its banner is not checked and nothing it prints is read: the
// window's session checks it when it takes it over (OctaveSession::launch), or ends it with
// everything it started when the window wants a different Octave.
class PrelaunchedOctave {
public:
    // Null when the system refused to run the program.
    static std::unique_ptr<PrelaunchedOctave> launch(std::unique_ptr<OctaveTransport> transport,
                                                     const OctaveLaunchSettings& settings,
                                                     int rows = 24, int columns = 80);
    // One already running, launched for settings with these markers by someone else (the
    // program's first stage); its inputrc is removed by whoever takes it, or here.
    static std::unique_ptr<PrelaunchedOctave> adopt(std::unique_ptr<OctaveTransport> running,
                                                    const OctaveLaunchSettings& settings,
                                                    const MarkerScanner::Markers& markers,
                                                    const QString& inputrc);
    ~PrelaunchedOctave();
    PrelaunchedOctave(const PrelaunchedOctave&) = delete;
    PrelaunchedOctave& operator=(const PrelaunchedOctave&) = delete;

    const OctaveLaunchSettings& settings() const { return m_settings; }
    const MarkerScanner::Markers& markers() const { return m_markers; }
    // The running child; null once taken or ended.
    OctaveTransport* transport() const { return m_transport.get(); }
    // The line editor's settings file this launch uses; whoever takes the child removes it.
    QString inputrc() const { return m_inputrc; }
    // Set when the child ended before it was taken (its ended() signal is not sent again).
    std::optional<LaunchEnd> end() const { return m_end; }

    // Hands the child over; the object is empty afterwards.
    std::unique_ptr<OctaveTransport> take();
    // Ends the child and its whole process group.
    void terminate();

private:
    PrelaunchedOctave() = default;
    void watchEnd();

    std::unique_ptr<OctaveTransport> m_transport;
    OctaveLaunchSettings m_settings;
    MarkerScanner::Markers m_markers;
    QString m_inputrc;
    std::optional<LaunchEnd> m_end;
    QMetaObject::Connection m_endWatch;
};
