#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The locks a running program holds (on its open project's folder, on the
// lock file of its log files), seen from a test.
namespace FolderHold {

// Locks path (a folder, or a lock file, made when missing) as another
// running program would: through an open file description of its own, which
// a second open in this process stands for. The descriptor, to close when
// that program ends, or -1 when it is held already.
inline int AsAnotherProgram(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Whether another program could take path now.
inline bool Free(const QString& path)
{
    const int fd = AsAnotherProgram(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Closes this process's descriptors of path, as the end of the program
// would; how many were closed.
inline int CloseOwnDescriptors(const QString& path)
{
    struct stat locked {};
    if (::stat(QFile::encodeName(path).constData(), &locked) != 0)
        return 0;
    int closed = 0;
    const QStringList descriptors
        = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : descriptors) {
        struct stat s {};
        const int fd = name.toInt();
        if (::fstat(fd, &s) == 0 && s.st_dev == locked.st_dev && s.st_ino == locked.st_ino && ::close(fd) == 0)
            ++closed;
    }
    return closed;
}

// A program started from this one that runs on after it (a file manager
// showing a folder), until the end of the scope.
struct StartedProgram {
    StartedProgram() { process.start(QStringLiteral("sleep"), { QStringLiteral("30") }); }
    ~StartedProgram()
    {
        process.kill();
        process.waitForFinished();
    }
    bool Started() { return process.waitForStarted(); }
    bool Running() const { return process.state() == QProcess::Running; }
    QProcess process;
};

} // namespace FolderHold
