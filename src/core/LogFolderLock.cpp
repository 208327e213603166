#include "core/LogFolderLock.h"

#include <QFile>

#include <algorithm>
#include <atomic>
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

// The folders this process holds, one descriptor each. A second descriptor
// of the same folder would be refused by the first one's lock, as another
// program's is.
struct HeldFolder {
    dev_t device;
    ino_t inode;
    int fd;
    int holders;
};

struct Registry {
    std::mutex mutex;
    std::vector<HeldFolder> folders;
};

// Never destroyed: the log folder is held until the process ends, past the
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

std::atomic<int> g_FailLocksWith { 0 };

int lockFolder(int fd)
{
    if (const int code = g_FailLocksWith.load()) {
        errno = code;
        return -1;
    }
    return ::flock(fd, LOCK_EX | LOCK_NB);
}

std::vector<HeldFolder>::iterator find(std::vector<HeldFolder>& folders, dev_t device, ino_t inode)
{
    return std::find_if(folders.begin(), folders.end(),
                        [&](const HeldFolder& f) { return f.device == device && f.inode == inode; });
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
    Release();
    const auto notLockable = [&](int code) {
        if (why)
            *why = systemText(code);
        return Outcome::NotLockable;
    };
    const QByteArray name = QFile::encodeName(folder);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);

    // Held already by this process: one more holder. Asked before a new
    // descriptor is opened, which could take the number of one closed
    // behind the registry's back and pass for it.
    struct stat s {};
    if (::stat(name.constData(), &s) == 0) {
        const auto known = find(r.folders, s.st_dev, s.st_ino);
        if (known != r.folders.end()) {
            if (refersTo(known->fd, s.st_dev, s.st_ino)) {
                ++known->holders;
                held = true;
                device = s.st_dev;
                inode = s.st_ino;
                return Outcome::Taken;
            }
            r.folders.erase(known); // its descriptor was closed: its lock went with it
        }
    }

    // Close-on-exec: a program started from this one (a file manager showing
    // a project) must not hold the lock once this one has ended.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return notLockable(errno);
    if (::fstat(fd, &s) != 0) {
        const int code = errno;
        ::close(fd);
        return notLockable(code);
    }
    if (lockFolder(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return code == EWOULDBLOCK ? Outcome::HeldElsewhere : notLockable(code);
    }
    // The descriptor stays open, and the lock with it, until the last holder
    // lets go or the process ends.
    r.folders.push_back({ s.st_dev, s.st_ino, fd, 1 });
    held = true;
    device = s.st_dev;
    inode = s.st_ino;
    return Outcome::Taken;
}

void FolderLock::FailLocksWith(int systemCode)
{
    g_FailLocksWith = systemCode;
}

void FolderLock::Release()
{
    if (!held)
        return;
    held = false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto known = find(r.folders, device, inode);
    if (known == r.folders.end() || --known->holders > 0)
        return;
    // A descriptor closed behind the registry's back may have been given to
    // another file since: only the folder's own is closed.
    if (refersTo(known->fd, device, inode))
        ::close(known->fd);
    r.folders.erase(known);
}

bool LogFolderLock::Take(const QString& folder, QString* why)
{
    why->clear();
    FolderLock lock;
    QString reason;
    switch (lock.Take(folder, &reason)) {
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
