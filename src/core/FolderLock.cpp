#include "core/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A folder or file this process holds, with its one descriptor. A second
// descriptor of the same one would be refused by the first one's lock, as
// another program's is.
struct HeldLock {
    dev_t device;
    ino_t inode;
    int fd;
    int holders;
};

struct Registry {
    std::mutex mutex;
    std::vector<HeldLock> locks;
    // The tests' seam: a system code every lock fails with, on every path
    // or on failOn only, before opening or at the lock itself.
    int failWith = 0;
    QString failOn;
    FolderLock::FailAt failAt = FolderLock::FailAt::Opening;

    bool SeamRefuses(const QString& path, FolderLock::FailAt at) const
    {
        return failWith != 0 && failAt == at && (failOn.isEmpty() || failOn == QDir::cleanPath(path));
    }

    // The system's flock of path's descriptor, unless the seam fails it.
    int Lock(const QString& path, int fd) const
    {
        if (SeamRefuses(path, FolderLock::FailAt::Locking)) {
            errno = failWith;
            return -1;
        }
        return ::flock(fd, LOCK_EX | LOCK_NB);
    }
};

// Never destroyed: the log files are held until the process ends, past the
// static objects' destruction.
Registry& registry()
{
    static Registry* const held = new Registry;
    return *held;
}

bool refersTo(int fd, dev_t device, ino_t inode)
{
    struct stat s {};
    return ::fstat(fd, &s) == 0 && s.st_dev == device && s.st_ino == inode;
}

std::vector<HeldLock>::iterator find(std::vector<HeldLock>& locks, dev_t device, ino_t inode)
{
    return std::find_if(locks.begin(), locks.end(),
                        [&](const HeldLock& l) { return l.device == device && l.inode == inode; });
}
} // namespace

FolderLock::~FolderLock()
{
    Release();
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : held(other.held)
    , device(other.device)
    , inode(other.inode)
{
    other.held = false;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        Release();
        held = other.held;
        device = other.device;
        inode = other.inode;
        other.held = false;
    }
    return *this;
}

FolderLock::Outcome FolderLock::Take(const QString& folder, QString* why)
{
    return TakePath(folder, false, why);
}

FolderLock::Outcome FolderLock::TakeFile(const QString& file, QString* why)
{
    return TakePath(file, true, why);
}

FolderLock::Outcome FolderLock::TakePath(const QString& path, bool file, QString* why)
{
    Release();
    const auto notLockable = [&](int code) {
        if (why)
            *why = systemText(code);
        return Outcome::NotLockable;
    };
    const QByteArray name = QFile::encodeName(path);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.SeamRefuses(path, FailAt::Opening))
        return notLockable(r.failWith);
    // Only a regular file is a lock file: opening a FIFO would wait for a
    // writer, and a device could act on being opened.
    const auto notAFile = [&] {
        if (why)
            *why = QStringLiteral("%1 is taken by something that is not a file").arg(QFileInfo(path).fileName());
        return Outcome::NotLockable;
    };

    // Held already by this process: one more holder. Asked before a new
    // descriptor is opened, which could take the number of one closed
    // behind the registry's back and pass for it.
    struct stat s {};
    if ((file ? ::lstat(name.constData(), &s) : ::stat(name.constData(), &s)) == 0) {
        if (file && !S_ISREG(s.st_mode) && !S_ISLNK(s.st_mode))
            return notAFile();
        const auto known = find(r.locks, s.st_dev, s.st_ino);
        if (known != r.locks.end()) {
            if (refersTo(known->fd, s.st_dev, s.st_ino)) {
                ++known->holders;
                held = true;
                device = s.st_dev;
                inode = s.st_ino;
                return Outcome::Taken;
            }
            r.locks.erase(known); // its descriptor was closed: its lock went with it
        }
    }

    // Close-on-exec: a program started from this one (a file manager showing
    // a project) must not hold the lock once this one has ended. A lock file
    // is made where it is missing; a link at its name would make or lock
    // another file. Never waiting: what replaced the file since it was
    // looked at may be a FIFO.
    const int fd = file ? ::open(name.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666)
                        : ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return notLockable(errno);
    if (::fstat(fd, &s) != 0) {
        const int code = errno;
        ::close(fd);
        return notLockable(code);
    }
    if (file && !S_ISREG(s.st_mode)) {
        ::close(fd);
        return notAFile();
    }
    if (r.Lock(path, fd) != 0) {
        const int code = errno;
        ::close(fd);
        return code == EWOULDBLOCK ? Outcome::HeldElsewhere : notLockable(code);
    }
    // The descriptor stays open, and the lock with it, until the last holder
    // lets go or the process ends.
    r.locks.push_back({ s.st_dev, s.st_ino, fd, 1 });
    held = true;
    device = s.st_dev;
    inode = s.st_ino;
    return Outcome::Taken;
}

void FolderLock::FailLocksWith(int systemCode, const QString& only, FailAt at)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.failWith = systemCode;
    r.failAt = at;
    r.failOn = only.isEmpty() ? QString() : QDir::cleanPath(only);
}

void FolderLock::Release()
{
    if (!held)
        return;
    held = false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto known = find(r.locks, device, inode);
    if (known == r.locks.end() || --known->holders > 0)
        return;
    // A descriptor closed behind the registry's back may have been given to
    // another file since: only the held one's own is closed.
    if (refersTo(known->fd, device, inode))
        ::close(known->fd);
    r.locks.erase(known);
}

QString LogFolderLock::LockFile(const QString& folder)
{
    return folder + QStringLiteral("/DIZovo.log.lock");
}

bool LogFolderLock::Take(const QString& folder, QString* why)
{
    // The path of a working folder removed since reads as empty: the lock
    // file would be the root's.
    if (folder.isEmpty()) {
        *why = QStringLiteral("The folder DIZovo was started from no longer exists: its log files cannot be "
                              "written or locked");
        return true;
    }
    why->clear();
    FolderLock lock;
    QString reason;
    switch (lock.TakeFile(LockFile(folder), &reason)) {
    case FolderLock::Outcome::Taken:
        lock.KeepUntilTheProcessEnds();
        return true;
    case FolderLock::Outcome::HeldElsewhere:
        *why = QStringLiteral("The log files in %1 are held by another running program").arg(folder);
        return false;
    case FolderLock::Outcome::NotLockable:
        break;
    }
    *why = QStringLiteral("The log folder %1 cannot be locked: %2").arg(folder, reason);
    return true;
}
