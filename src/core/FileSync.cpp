/*
 * Flushes files and folders to the device with fsync, renames with or without replacing the
 * target, and counts each flush and its time. Path walks a folder depth-first, flushing every
 * regular file and each folder after what it holds. Rename runs Path on the source and then
 * RenameFlushed, which renames and then flushes the target's folder, plus the source's folder when
 * it differs. Every completed flush and every rename attempt goes to the observer that SetObserver
 * installed.
 */
#include "core/FileSync.h"

#include "core/PelTraceMgrDispatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Guards only g_observer. notify copies it under the lock and calls the copy outside, so an
// observer that calls SetObserver does not deadlock on this non-recursive mutex.
std::mutex g_observerMutex;
FileSync::Observer g_observer;
// Atomic so that flushes on several threads add up without a lock; Spent reads the three counters
// one by one, not as one snapshot.
std::atomic<long long> g_files { 0 };
std::atomic<long long> g_folders { 0 };
std::atomic<long long> g_nanoseconds { 0 };

void notify(FileSync::Step step, const QString& path, const QString& to = QString())
{
    FileSync::Observer observer;
    {
        std::lock_guard<std::mutex> lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer)
        observer(step, path, to);
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// fsync with its cost counted. A file system that cannot flush (EINVAL,
// read-only) has nothing to lose in a power cut that a flush would save.
bool flush(int fd, int* code)
{
    const auto start = std::chrono::steady_clock::now();
    int rc;
    // An fsync cut short by a signal is retried. errno is saved before the clock call that
    // follows.
    do
        rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    *code = rc == 0 ? 0 : errno;
    g_nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    // These codes count as flushed, so callers go on to count and notify as if the flush had
    // succeeded.
    return rc == 0 || *code == EINVAL || *code == EROFS || *code == ENOTSUP;
}

QString parentOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// rename(2) that never replaces what stands at to.
int renameKeeping(const QByteArray& from, const QByteArray& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS means the kernel or the file system lacks RENAME_NOREPLACE; any other code,
    // such as EEXIST, is the answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    struct stat st;
    // lstat, so that a dangling link at to also counts as existing.
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}
}

bool FileSync::Descriptor(int fd, const QString& path, QString* error)
{
    int code = 0;
    if (!flush(fd, &code))
        return fail(error, QStringLiteral("Unable to write %1 to the disk : %2").arg(path, systemText(code)));
    // Counted and reported only once the flush has succeeded.
    ++g_files;
    notify(Step::File, path);
    return true;
}

bool FileSync::Folder(const QString& folder, QString* error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("Unable to open the folder %1 : %2").arg(folder, systemText(errno)));
    int code = 0;
    const bool flushed = flush(fd, &code);
    ::close(fd);
    // The descriptor is closed before the result is checked, so it is released on failure too.
    if (!flushed)
        return fail(error, QStringLiteral("Unable to write the folder %1 to the disk : %2").arg(folder, systemText(code)));
    ++g_folders;
    notify(Step::Folder, folder);
    return true;
}

bool FileSync::Path(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // lstat, so a link to a folder is not followed into it.
    if (::lstat(native.constData(), &st) != 0)
        return fail(error, QStringLiteral("Unable to read %1 : %2").arg(path, systemText(errno)));
    if (S_ISDIR(st.st_mode)) {
        const QStringList names
            = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            // Names in sorted order; the first failure stops the walk with that entry's path in
            // error, and the folder itself is then not flushed.
            if (!Path(path + QLatin1Char('/') + name, error))
                return false;
        }
        return Folder(path, error);
    }
    // A link is a name in its folder, flushed with it; what it points to is
    // not this program's to flush.
    if (!S_ISREG(st.st_mode))
        return true;
    // O_NOFOLLOW refuses a link that has replaced the file since the lstat.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(error, QStringLiteral("Unable to open %1 : %2").arg(path, systemText(errno)));
    const bool flushed = Descriptor(fd, path, error);
    ::close(fd);
    return flushed;
}

void FileSync::StartWriteback(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

bool FileSync::Rename(const QString& from, const QString& to, QString* error, Existing existing)
{
    // No rename when any flush of from fails.
    return Path(from, error) && RenameFlushed(from, to, error, existing);
}

bool FileSync::RenameFlushed(const QString& from, const QString& to, QString* error, Existing existing)
{
    // Reported before the rename, even when it then fails.
    notify(Step::Rename, from, to);
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    const int code = existing == Existing::Replace ? (::rename(source.constData(), target.constData()) == 0 ? 0 : errno)
                                                   : renameKeeping(source, target);
    if (code != 0)
        return fail(error, QStringLiteral("Unable to rename %1 to %2 : %3").arg(from, to, systemText(code)));
    QString why;
    const QString folder = parentOf(to);
    // When the target folder's flush fails, the source folder is not tried, and why holds that
    // first failure. The call returns true either way.
    if (!Folder(folder, &why) || (parentOf(from) != folder && !Folder(parentOf(from), &why)))
        PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Warning, QStringLiteral("FileSync"), why);
    return true;
}

void FileSync::SetObserver(Observer observer)
{
    std::lock_guard<std::mutex> lock(g_observerMutex);
    g_observer = std::move(observer);
}

FileSync::Totals FileSync::Spent()
{
    Totals t;
    t.files = g_files;
    t.folders = g_folders;
    // For example, 1500000000 ns gives 1.5 seconds.
    t.seconds = double(g_nanoseconds) / 1e9;
    return t;
}
