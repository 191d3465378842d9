#include "session/OctaveLaunch.h"

#include "bridge/OctaveProcess.h"
#include "leftovers/Leftovers.h"
#include "octave/FigureToolkit.h"
#include "octave/OctaveCommandLine.h"
#include "settings/IniDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

std::unique_ptr<OctaveTransport> octave_launch::makeTransport()
{
    return std::make_unique<OctaveProcess>();
}

LaunchSpec octave_launch::makeSpec(const OctaveLaunchSettings& settings,
                                   const MarkerScanner::Markers& markers, int rows, int columns,
                                   const QString& inputrc)
{
    LaunchSpec spec;
    // The installation's program that offers the chosen figures.
    spec.program = figure_toolkit::programFor(settings.program, settings.extraEnvironment);
    // The start-up code holds the markers: it goes in through the environment, and only the
    // line that runs it is on the command line.
    const QString run = octave_cmd::startupFromEnvironment();
    spec.arguments = octave_cmd::octaveArguments(run);
#ifdef Q_OS_WIN
    // The system splits the command line itself; the folders go in through the code.
    const QString code = octave_cmd::sessionStartupCode(
        markers.primaryPrompt(), markers.secondaryPrompt(), settings.pathFolders);
    spec.windowsCommandLine = octave_cmd::windowsCommandLine(spec.program, run);
#else
    // Given as options, the folders are on the path Octave builds at its start; an addpath in
    // the start-up code goes over the whole path a second time, 5-10 ms of every start.
    const QString code =
        octave_cmd::sessionStartupCode(markers.primaryPrompt(), markers.secondaryPrompt(), {});
    qsizetype at = 0;
    for (const QString& folder : settings.pathFolders) {
        spec.arguments.insert(at++, QStringLiteral("--path"));
        spec.arguments.insert(at++, folder);
    }
#endif
    spec.workDir = settings.workDir;
    spec.extraEnvironment = settings.extraEnvironment;
    spec.extraEnvironment << QLatin1String(octave_cmd::kStartupVariable) + u'=' + code;
    spec.rows = rows;
    spec.columns = columns;
#ifdef Q_OS_LINUX
    if (settings.lineEditing) {
        spec.terminalInput = true;
        spec.arguments.prepend(QStringLiteral("--line-editing"));
        spec.extraEnvironment << QStringLiteral("TERM=xterm")
                              << QStringLiteral("INPUTRC=") + inputrc;
    }
#else
    Q_UNUSED(inputrc);
    // Without a terminal of its own Octave learns the width once, from the environment.
    spec.extraEnvironment << QStringLiteral("COLUMNS=%1").arg(columns)
                          << QStringLiteral("LINES=%1").arg(rows);
#endif
    return spec;
}

QString octave_launch::writeInputrc()
{
    // The line editor's settings for Octave under Vantrel: it must never ring, paste in
    // brackets, complete on TAB (pasted code holds TABs) or turn bytes of UTF-8 into keys.
    static const char kInputrc[] = "set bell-style none\n"
                                   "set enable-bracketed-paste off\n"
                                   "set enable-meta-key off\n"
                                   "set disable-completion on\n"
                                   "set echo-control-characters off\n"
                                   "set input-meta on\n"
                                   "set output-meta on\n"
                                   "set convert-meta off\n"
                                   "TAB: self-insert\n";
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    // Those of windows that were killed stay behind otherwise, one per run.
    leftovers::removeOfEndedProcesses(dir, QStringLiteral("vantrel-"), QStringLiteral("."),
                                      QStringLiteral(".inputrc"));
    const QString path =
        dir + QStringLiteral("/vantrel-%1.inputrc").arg(QCoreApplication::applicationPid());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(kInputrc);
    return path;
}

QStringList octave_launch::searchPath()
{
    QStringList candidates;
    for (const char* name : {"octave-cli", "octave"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            candidates << found;
    }
#ifdef Q_OS_WIN
    // The installer's usual places, newest first.
    const QStringList roots = {qEnvironmentVariable("ProgramFiles"),
                               qEnvironmentVariable("LOCALAPPDATA") + QStringLiteral("/Programs")};
    for (const QString& root : roots) {
        QDir dir(root + QStringLiteral("/GNU Octave"));
        const auto versions =
            dir.entryList({QStringLiteral("Octave-*")}, QDir::Dirs, QDir::Name | QDir::Reversed);
        for (const QString& v : versions)
            candidates << dir.filePath(v + QStringLiteral("/mingw64/bin/octave-cli.exe"));
    }
#endif
    return candidates;
}

bool octave_launch::firstChoice(const QString& iniFile, const QStringList& candidates,
                                const QString& programFolder, QString* exe, QString* workDir)
{
    std::optional<QByteArray> exePath;
    std::optional<QByteArray> lastDir;
    QFile file(iniFile);
    if (file.open(QIODevice::ReadOnly)) {
        const qint64 size = file.size();
        const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
        const QByteArray read = mapped ? QByteArray() : file.readAll();
        const QByteArrayView text = mapped ? QByteArrayView(mapped, size) : QByteArrayView(read);
        exePath = IniDocument::peek(text, "Octave", "ExePath");
        lastDir = IniDocument::peek(text, "Octave", "LastDir");
    }
    auto isFile = [](const QString& path) {
        const QFileInfo info(path);
        return !path.isEmpty() && info.exists() && !info.isDir();
    };
    *exe = exePath ? QString::fromUtf8(*exePath) : QString();
    if (!isFile(*exe)) {
        exe->clear();
        for (const QString& candidate : candidates) {
            if (isFile(candidate)) {
                *exe = candidate;
                break;
            }
        }
    }
    const QString stored = lastDir ? QString::fromUtf8(*lastDir) : QString();
    *workDir = !stored.isEmpty() && QFileInfo(stored).isDir() ? stored : programFolder;
    return !exe->isEmpty();
}

std::unique_ptr<PrelaunchedOctave>
PrelaunchedOctave::adopt(std::unique_ptr<OctaveTransport> running,
                         const OctaveLaunchSettings& settings,
                         const MarkerScanner::Markers& markers, const QString& inputrc)
{
    std::unique_ptr<PrelaunchedOctave> early(new PrelaunchedOctave);
    early->m_settings = settings;
    early->m_markers = markers;
    early->m_inputrc = inputrc;
    early->m_transport = std::move(running);
    early->watchEnd();
    return early;
}

void PrelaunchedOctave::watchEnd()
{
    // Nobody listens to it until it is taken, and an end is announced only once.
    OctaveTransport* child = m_transport.get();
    m_endWatch =
        QObject::connect(child, &OctaveTransport::ended, child, [this](int exitCode, bool crashed) {
            m_end = LaunchEnd{exitCode, crashed};
        });
}

std::unique_ptr<PrelaunchedOctave>
PrelaunchedOctave::launch(std::unique_ptr<OctaveTransport> transport,
                          const OctaveLaunchSettings& settings, int rows, int columns)
{
    std::unique_ptr<PrelaunchedOctave> early(new PrelaunchedOctave);
    early->m_settings = settings;
    early->m_markers = MarkerScanner::makeMarkers();
#ifdef Q_OS_LINUX
    if (settings.lineEditing)
        early->m_inputrc = octave_launch::writeInputrc();
#endif
    const LaunchSpec spec =
        octave_launch::makeSpec(settings, early->m_markers, rows, columns, early->m_inputrc);
    // Refused here means refused when the window tries again; it then reports why.
    if (!transport->start(spec, nullptr))
        return nullptr;
    early->m_transport = std::move(transport);
    early->watchEnd();
    return early;
}

PrelaunchedOctave::~PrelaunchedOctave()
{
    terminate();
}

std::unique_ptr<OctaveTransport> PrelaunchedOctave::take()
{
    m_inputrc.clear();
    QObject::disconnect(m_endWatch);
    return std::move(m_transport);
}

void PrelaunchedOctave::terminate()
{
    QObject::disconnect(m_endWatch);
    if (m_transport) {
        m_transport->terminate();
        m_transport.reset();
    }
    if (!m_inputrc.isEmpty())
        QFile::remove(std::exchange(m_inputrc, {}));
}
