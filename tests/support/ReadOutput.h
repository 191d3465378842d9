#pragma once

#include "bridge/OctaveProcess.h"

#include <QByteArray>
#include <QDeadlineTimer>

// Standard output until done(all of it so far) holds, the output or the child ends, or the bound
// passes; all of it. It sleeps in the system's wait for output or the child's end.
template <typename Done>
QByteArray readStdoutUntil(OctaveProcess& proc, Done done, int msecs = 20000)
{
    QByteArray got = proc.readStdout();
    const QDeadlineTimer deadline(msecs);
    while (!done(got) && proc.waitForStdout(int(deadline.remainingTime())))
        got += proc.readStdout();
    return got;
}
