/*
 * Removes unfinished write-aside files and merge folders from a project with a depth-limited walk.
 * It collects the path of each entry it removes, and Sweep then traces them one by one.
 */
#include "project/ProjectLeftovers.h"

#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "core/WriteAside.h"

#include <QDir>
#include <QFileInfo>

namespace {
void sweepFolder(const QString& root, const QString& folder, int depth, QStringList& removed)
{
    // A merge builds its sequence aside in the raw folder, and nowhere else.
    const bool merges = folder == root + QStringLiteral("/raw");
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // A link is the operator's, whatever its name, and so is what it
        // points to: never removed, never followed.
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            if (merges && WriteAside::IsFolder(name)) {
                if (!WriteAside::InUse(folder, name) && SafePath::Remove(entry.filePath()))
                    removed << entry.filePath();
            } else if (depth > 0 && !name.startsWith(QLatin1Char('.'))) {
                sweepFolder(root, entry.filePath(), depth - 1, removed);
            }
            continue;
        }
        // Only names that WriteAside maps to a final target count as leftovers.
        if (!entry.isFile() || WriteAside::FileTarget(name).isEmpty() || WriteAside::InUse(folder, name))
            continue;
        // A removal that fails is neither listed nor traced.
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
    // Cleaning the path makes a trailing "/" harmless for the raw-folder comparison.
    const QString root = QDir::cleanPath(projectPath);
    sweepFolder(root, root, 2, removed);
    for (const QString& path : removed)
        PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Warning, QStringLiteral("Project"),
                                                 QStringLiteral("Unfinished write %1 removed").arg(path));
    return removed;
}
