#include "project/ProjectLeftovers.h"

#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "core/WriteAside.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>

namespace {
// A lock goes only when the program that took it is gone; one held by a
// live program (this one among them) stays, whatever its age. A lock that
// says nothing (its writer ended before it wrote its owner) goes once it is
// a minute old.
bool removeStaleLock(const QFileInfo& entry)
{
    const QString path = entry.filePath();
    QLockFile lock(path);
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        lock.unlock();
        return true;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock.getLockInfo(&pid, &host, &application)
        || qAbs(entry.lastModified().msecsTo(QDateTime::currentDateTime())) < 60 * 1000)
        return false;
    return QFile::remove(path);
}

void sweepFolder(const QString& root, const QString& folder, int depth, QStringList& removed)
{
    // A merge builds its sequence aside in the raw folder, and nowhere else.
    const bool merges = folder == root + QStringLiteral("/raw");
    QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Locks first: the file a stale lock guarded goes with it.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const QFileInfo& e) { return WriteAside::IsLock(e.fileName()); });
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir() && !entry.isSymLink()) {
            if (merges && WriteAside::IsFolder(name)) {
                if (!WriteAside::InUse(folder, name) && SafePath::Remove(entry.filePath()))
                    removed << entry.filePath();
            } else if (depth > 0 && !name.startsWith(QLatin1Char('.'))) {
                sweepFolder(root, entry.filePath(), depth - 1, removed);
            }
            continue;
        }
        if (!entry.isFile() || entry.isSymLink())
            continue;
        if (WriteAside::FileTarget(name).isEmpty() || WriteAside::InUse(folder, name))
            continue;
        if (WriteAside::IsLock(name)) {
            if (removeStaleLock(entry))
                removed << entry.filePath();
            continue;
        }
        // The file a live program's lock still guards is that program's.
        if (QFileInfo::exists(entry.filePath() + QStringLiteral(".lock")))
            continue;
        if (QFile::remove(entry.filePath()))
            removed << entry.filePath();
    }
}
}

QStringList ProjectLeftovers::Sweep(const QString& projectPath)
{
    QStringList removed;
    if (projectPath.isEmpty() || !QFileInfo(projectPath).isDir())
        return removed;
    const QString root = QDir::cleanPath(projectPath);
    sweepFolder(root, root, 2, removed);
    for (const QString& path : removed)
        PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Warning, QStringLiteral("Project"),
                                                 QStringLiteral("Unfinished write %1 removed").arg(path));
    return removed;
}
