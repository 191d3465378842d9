/*
 * Starts Octave early and passes the running child on as a small text record. launch picks the
 * program and folder, writes the inputrc file and spawns the child; encode turns the result into
 * lines of key and value, decode reads them back, and adopt makes a PrelaunchedOctave of them. The
 * record names descriptors by bare number, so adopt has to run in a process where those same
 * descriptors are open. The inputrc file travels by path, and whichever step fails to start or
 * take over the child removes it.
 */
#include "launch/LaunchHandoff.h"

#include "launch/StartFolder.h"
#include "octave/FigureToolkit.h"
#include "settings/IniDocument.h"

#include "bridge/OctaveProcess.h"
#include "editor/EditForwarding.h"
#include "settings/TIniPropStorage.h"
#include "workspace/OctaveFunctions.h"

#include <QFile>
#include <QList>

namespace {

// Percent-encoding keeps spaces and newlines out of the value, so decode can split at line ends
// and at the first space: "/a b" is written as "%2Fa%20b".
void put(QByteArray& out, const char* key, const QByteArray& value)
{
    out += key;
    out += ' ';
    out += value.toPercentEncoding();
    out += '\n';
}

} // namespace

QByteArray LaunchHandoff::encode() const
{
    QByteArray out;
    put(out, "program", settings.program.toUtf8());
    put(out, "dir", settings.workDir.toUtf8());
    for (const QString& entry : settings.extraEnvironment)
        put(out, "env", entry.toUtf8());
    for (const QString& folder : settings.pathFolders)
        put(out, "path", folder.toUtf8());
    put(out, "line-editing", settings.lineEditing ? "1" : "0");
    put(out, "token", token);
    put(out, "inputrc", inputrc.toUtf8());
    put(out, "pid", QByteArray::number(child.pid));
    // The order master, slave, out, err is the one decode fills its targets in; change both
    // together.
    put(out, "fds",
        QByteArray::number(child.master) + ',' + QByteArray::number(child.slave) + ',' +
            QByteArray::number(child.out) + ',' + QByteArray::number(child.err));
    return out;
}

std::optional<LaunchHandoff> LaunchHandoff::decode(QByteArrayView text)
{
    LaunchHandoff h;
    // program, dir, line-editing, token, inputrc, pid, fds: each once.
    QList<QByteArray> seen;
    const QList<QByteArray> lines = text.toByteArray().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // The newline that ends the last entry leaves one empty piece after the split. An empty
        // line anywhere else has no space and is refused below.
        if (line.isEmpty() && i + 1 == lines.size())
            break;
        const qsizetype space = line.indexOf(' ');
        // Refuses a line without a key or without a space. An empty value passes, since put writes
        // the space even then.
        if (space <= 0)
            return std::nullopt;
        const QByteArray key = line.left(space);
        const QByteArray value = QByteArray::fromPercentEncoding(line.mid(space + 1));
        if (key != "env" && key != "path") {
            if (seen.contains(key))
                return std::nullopt;
            seen << key;
        }
        bool ok = true;
        if (key == "program") {
            h.settings.program = QString::fromUtf8(value);
        } else if (key == "dir") {
            h.settings.workDir = QString::fromUtf8(value);
        } else if (key == "env") {
            h.settings.extraEnvironment << QString::fromUtf8(value);
        } else if (key == "path") {
            h.settings.pathFolders << QString::fromUtf8(value);
        } else if (key == "line-editing") {
            ok = value == "0" || value == "1";
            h.settings.lineEditing = value == "1";
        } else if (key == "token") {
            h.token = value;
        } else if (key == "inputrc") {
            h.inputrc = QString::fromUtf8(value);
        } else if (key == "pid") {
            // Zero and negative numbers are refused because on POSIX they can stand for process
            // groups instead of one child.
            h.child.pid = value.toLongLong(&ok);
            ok = ok && h.child.pid > 0;
        } else if (key == "fds") {
            const QList<QByteArray> fds = value.split(',');
            ok = fds.size() == 4;
            int* into[] = {&h.child.master, &h.child.slave, &h.child.out, &h.child.err};
            // Testing ok first keeps fds from being indexed when there are not four parts, and
            // stops at the first bad number.
            for (qsizetype f = 0; ok && f < 4; ++f) {
                *into[f] = fds[f].toInt(&ok);
                ok = ok && *into[f] >= 0;
            }
        } else {
            return std::nullopt;
        }
        if (!ok)
            return std::nullopt;
    }
    // Unknown and repeated keys have already been refused, so a count of 7 means that each single
    // key was there. A new single key must raise this number. dir and inputrc may be empty, but
    // token and program may not.
    if (seen.size() != 7 || h.token.isEmpty() || h.settings.program.isEmpty())
        return std::nullopt;
    return h;
}

std::optional<LaunchHandoff> launch_handoff::launch(const QString& iniFile,
                                                    const QString& programPath,
                                                    const QString& editServer)
{
    LaunchHandoff h;
    if (!octave_launch::firstChoice(iniFile, octave_launch::searchPath(),
                                    start_folder::fallback(programPath), &h.settings.program,
                                    &h.settings.workDir))
        return std::nullopt;
    h.settings.extraEnvironment = edit_forwarding::octaveEnvironment(programPath, editServer)
                                  << figuresEntry(iniFile);
    const QString functions = octave_functions::folder(programPath);
    if (!functions.isEmpty())
        h.settings.pathFolders << functions;
    // Only a terminal of its own is handed over: Octave's line editor runs on Linux.
    h.settings.lineEditing = true;
    // The child is started with these markers and only their token goes into the record; adopt
    // rebuilds the markers from it, so the two must stay the same.
    const MarkerScanner::Markers markers = MarkerScanner::makeMarkers();
    h.token = markers.token;
    h.inputrc = octave_launch::writeInputrc();
    if (h.inputrc.isEmpty())
        return std::nullopt;
    const std::optional<child_spawn::SpawnedChild> child = child_spawn::spawn(
        octave_launch::makeSpec(h.settings, markers, 24, 80, h.inputrc), nullptr);
    // No handoff will carry the file's path any further, so it is removed here.
    if (!child) {
        QFile::remove(h.inputrc);
        return std::nullopt;
    }
    h.child = *child;
    return h;
}

QString launch_handoff::figuresEntry(const QString& iniFile)
{
    QFile file(iniFile);
    std::optional<QByteArray> stored;
    // The file may hold a long history: looked through, not parsed.
    if (file.open(QIODevice::ReadOnly))
        stored = IniDocument::peek(file.readAll(), "Editor", "Figures");
    const std::optional<figure_toolkit::Toolkit> toolkit =
        stored ? figure_toolkit::parse(QString::fromUtf8(*stored)) : std::nullopt;
    // An empty optional never equals Qt, so a file that cannot be opened, a missing key and a
    // value parse does not know all end in Fltk.
    return figure_toolkit::environmentEntry(toolkit == figure_toolkit::Toolkit::Qt
                                                ? figure_toolkit::Toolkit::Qt
                                                : figure_toolkit::Toolkit::Fltk);
}

std::unique_ptr<PrelaunchedOctave> launch_handoff::adopt(const LaunchHandoff& handoff)
{
    // On failure the inputrc file is removed here; on success its path goes on to
    // PrelaunchedOctave with the child.
    std::unique_ptr<OctaveProcess> child = OctaveProcess::adopt(handoff.child);
    if (!child) {
        if (!handoff.inputrc.isEmpty())
            QFile::remove(handoff.inputrc);
        return nullptr;
    }
    return PrelaunchedOctave::adopt(std::move(child), handoff.settings,
                                    MarkerScanner::Markers{handoff.token}, handoff.inputrc);
}
