#include "core/LogFolderLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
}

bool LogFolderLock::Take(const QString& folder, QString* why)
{
    why->clear();
    // Close-on-exec: a program started from this one (a file manager showing
    // a project) must not hold the lock once this one has ended.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("The log folder %1 cannot be locked: %2").arg(folder, systemText(errno));
        return true;
    }
    // The descriptor stays open, and the lock with it, until the process ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) {
        *why = QStringLiteral("The log files in %1 are held by another running program").arg(folder);
        return false;
    }
    *why = QStringLiteral("The log folder %1 cannot be locked: %2").arg(folder, systemText(code));
    return true;
}
