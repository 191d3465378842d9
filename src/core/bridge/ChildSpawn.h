#pragma once

#include "bridge/OctaveTransport.h"

#include <optional>
#include <QByteArray>
#include <QString>

// What every way of starting Octave shares (Unix): its terminal, what the child does between fork
// and exec, how it and its group are ended, and what the system says about it while it runs.
namespace child_spawn {

// A pseudo-terminal for Octave's standard input, set up as Vantrel wants its line editor to see
// it. Both sides are close-on-exec; the master does not block.
struct TerminalPair {
    int master = -1;
    int slave = -1;
    QByteArray slavePath;
};
bool openTerminal(int rows, int columns, TerminalPair* out, QString* why);
void setTerminalSize(int master, int rows, int columns);

// In the child between fork and exec (async-signal-safe calls only): a session and group of its
// own, the terminal (when slavePath is set) as its controlling one and standard input, death with
// its parent, deep output pipes.
void setUpChild(const char* slavePath);

// Octave at once, then a hang-up for what it started, as from a closed terminal.
void endGroup(qint64 pid);

// Bytes for Octave's line editor: each control character behind its quoted insert.
QByteArray quotedForLineEditor(const QByteArray& bytes);

// What the main thread of the child pid is doing; master is its terminal (or -1).
OctaveTransport::WaitState waitState(qint64 pid, int master);
// Whether the terminal (master end, or -1) is out of canonical mode, as the line editor puts it
// while it reads a line.
bool lineEditorActive(int master);
// The child's working directory; empty when the system does not say or it was removed.
QString currentDirectory(qint64 pid);

// A started child: its pid and the parent's ends of its terminal (or of its standard input's pipe)
// and of its output pipes, all close-on-exec.
struct SpawnedChild {
    qint64 pid = 0;
    int master = -1;
    int slave = -1;
    int out = -1;
    int err = -1;
    // Standard input's pipe when it has no terminal.
    int in = -1;
};
// Starts spec with standard input on a terminal (spec.terminalInput) or a pipe; the program is
// named by its absolute path. Needs no event loop, so the program's first stage can use it.
// Returns once the exec has happened or failed; on failure "Failed to execute <line> : <why>",
// and nothing is left running or open.
std::optional<SpawnedChild> spawn(const LaunchSpec& spec, QString* error);

// The command line as a refusal names it: the program quoted, then its arguments.
QString commandLine(const LaunchSpec& spec);

} // namespace child_spawn
