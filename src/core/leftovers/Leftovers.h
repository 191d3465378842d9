#pragma once

#include <QString>

// Files a window leaves in shared folders while it runs (the `edit` socket, Octave's inputrc),
// named after its process id: those of windows that were killed are found and removed at the
// next start, and never those of a window that still runs or of another user.
namespace leftovers {

// No process has that id any more.
bool processGone(qint64 pid);

// The id in a name made as prefix + id + rest (rest empty or starting with one of the bytes in
// after); -1 for a name not made so.
qint64 processIdIn(const QString& name, const QString& prefix, const QString& after);

// Removes every entry of folder named prefix + id + ... + suffix (as processIdIn reads it), owned
// by this user, not a folder, whose process is gone. Returns how many went.
int removeOfEndedProcesses(const QString& folder, const QString& prefix, const QString& after,
                           const QString& suffix = {});

} // namespace leftovers
