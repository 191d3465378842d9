#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// A file that cannot be written, or a folder in which no file can be made or renamed, for as
// long as this lives, also for an administrator (who ignores modes): then it is made immutable.
// isLocked() is false where neither can be had.
class ReadOnlyPath {
public:
    explicit ReadOnlyPath(const QString& path)
        : m_path(QFile::encodeName(path)), m_folder(QFileInfo(path).isDir())
    {
#ifdef Q_OS_LINUX
        if (::geteuid() != 0) {
            m_locked = ::chmod(m_path.constData(), m_folder ? 0555 : 0444) == 0;
            return;
        }
        m_immutable = setImmutable(true);
        m_locked = m_immutable;
#endif
    }
    ~ReadOnlyPath()
    {
#ifdef Q_OS_LINUX
        if (m_immutable)
            setImmutable(false);
        else if (m_locked)
            ::chmod(m_path.constData(), m_folder ? 0755 : 0644);
#endif
    }
    ReadOnlyPath(const ReadOnlyPath&) = delete;
    ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;

    bool isLocked() const
    {
        return m_locked;
    }

private:
#ifdef Q_OS_LINUX
    bool setImmutable(bool on)
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
#endif

    QByteArray m_path;
    bool m_folder = false;
    bool m_locked = false;
    bool m_immutable = false;
};
