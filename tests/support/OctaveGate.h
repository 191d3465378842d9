#pragma once

#include <fcntl.h>
#include <QString>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

// Keeps a command of Octave's busy for exactly as long as a test needs it busy: Octave waits,
// blocked in a system call and not computing, in the open of a named pipe, which returns once the
// test opens the other end. An interrupt that reaches Octave meanwhile is acted on after it.
class OctaveGate {
public:
    OctaveGate() : m_path(m_dir.filePath(QStringLiteral("gate")))
    {
        m_valid = m_dir.isValid() && ::mkfifo(m_path.toLocal8Bit().constData(), 0600) == 0;
    }
    ~OctaveGate()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OctaveGate(const OctaveGate&) = delete;
    OctaveGate& operator=(const OctaveGate&) = delete;

    bool isValid() const { return m_valid; }

    // Octave code, ending in a semicolon, that waits at the gate until it is open.
    QString hold() const
    {
        QString quoted = m_path;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QStringLiteral("fclose(fopen('%1'));").arg(quoted);
    }

    // Lets Octave through, whether it waits already or comes later, and stays open: the pipe is
    // opened for reading and writing, which never blocks, and held so for the gate's life.
    bool open()
    {
        if (m_fd < 0)
            m_fd = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_valid = false;
    int m_fd = -1;
};
