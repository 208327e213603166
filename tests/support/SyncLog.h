#pragma once

#include "core/FileSync.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <mutex>

// Records what the program flushes to the device and renames while it lives.
class SyncLog {
public:
    SyncLog()
    {
        FileSync::SetObserver([this](FileSync::Step step, const QString& path, const QString& to) {
            std::lock_guard<std::mutex> lock(mutex);
            steps.append({ step, clean(path), clean(to) });
        });
    }
    ~SyncLog() { FileSync::SetObserver(nullptr); }
    SyncLog(const SyncLog&) = delete;
    SyncLog& operator=(const SyncLog&) = delete;

    // Whether path took its name as a power cut cannot undo: what was renamed
    // to path was flushed before the rename (a folder after every file and
    // folder it holds now), and path's folder after it. A file replaced by a
    // writer that renames by itself shows as path flushed, then its folder.
    bool Durable(const QString& path) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        const QString target = clean(path);
        const QString folder = QFileInfo(target).absolutePath();
        int renamed = -1;
        for (int i = 0; i < steps.size(); ++i)
            if (steps[i].step == FileSync::Step::Rename && steps[i].to == target)
                renamed = i;
        const QString flushed = renamed >= 0 ? steps[renamed].path : target;
        int before = -1;
        for (int i = 0; i < (renamed >= 0 ? renamed : steps.size()); ++i)
            if (steps[i].step != FileSync::Step::Rename && steps[i].path == flushed)
                before = i;
        if (before < 0)
            return false;
        // A folder's flush keeps its names, not what they hold.
        const QDir::Filters all
            = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks;
        QDirIterator inside(target, all, QDirIterator::Subdirectories);
        while (inside.hasNext()) {
            const QString name = flushed + QLatin1Char('/') + QDir(target).relativeFilePath(inside.next());
            const FileSync::Step kind = inside.fileInfo().isDir() ? FileSync::Step::Folder : FileSync::Step::File;
            bool found = false;
            for (int i = 0; i < before && !found; ++i)
                found = steps[i].step == kind && steps[i].path == name;
            if (!found)
                return false;
        }
        for (int i = std::max(before, renamed) + 1; i < steps.size(); ++i)
            if (steps[i].step == FileSync::Step::Folder && steps[i].path == folder)
                return true;
        return false;
    }

    // What was renamed, from each name to the next, in order.
    QList<QPair<QString, QString>> Renames() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<QPair<QString, QString>> renames;
        for (const Entry& e : steps)
            if (e.step == FileSync::Step::Rename)
                renames.append({ e.path, e.to });
        return renames;
    }

    // The steps, one a line, for a failure's message.
    QString Describe() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList lines;
        for (const Entry& e : steps)
            lines << (e.step == FileSync::Step::File ? QStringLiteral("file ")
                          : e.step == FileSync::Step::Folder ? QStringLiteral("folder ")
                                                              : QStringLiteral("rename "))
                    + e.path + (e.to.isEmpty() ? QString() : QStringLiteral(" -> ") + e.to);
        return lines.join(QLatin1Char('\n'));
    }

private:
    struct Entry {
        FileSync::Step step;
        QString path;
        QString to;
    };
    static QString clean(const QString& path)
    {
        return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }

    mutable std::mutex mutex;
    QList<Entry> steps;
};
