#include "project/SequenceRename.h"

#include "core/FileSync.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "project/CThWorker.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool Exists(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

QString DataFileName(const QString& sequence)
{
    return sequence + QStringLiteral("_data.txt");
}

QString WithoutSuffix(QString name)
{
    return name.remove(SequenceRename::UsedSuffix());
}

bool Held(const CThWorker* worker, const QString& sequence)
{
    return worker
        && (worker->IsTaskPending(QStringLiteral("retrievefromsensor"), sequence)
            || worker->IsTaskPending(QStringLiteral("ZipVignettes"), sequence));
}

} // namespace

QString SequenceRename::UsedSuffix()
{
    return QStringLiteral("_UsedForMerge");
}

QString SequenceRename::Refusal(const QString& raw, const QString& from, const QString& to)
{
    QString reason;
    const QString folder = SafePath::Join(raw, from, &reason);
    const QString target = folder.isEmpty() ? QString() : SafePath::Join(raw, to, &reason);
    const QString fileTarget = folder.isEmpty() ? QString() : SafePath::Join(folder, DataFileName(to), &reason);
    if (target.isEmpty() || fileTarget.isEmpty())
        return QStringLiteral("The sequence %1 cannot be renamed %2. %3").arg(from, to, reason);
    if (Exists(target))
        return QStringLiteral("The sequence %1 cannot be renamed %2: a sequence of that name already exists.")
            .arg(from, to);
    if (Exists(fileTarget))
        return QStringLiteral("The sequence %1 cannot be renamed %2: its folder already holds %3.")
            .arg(from, to, DataFileName(to));
    return QString();
}

bool SequenceRename::Rename(const QString& raw, const QString& from, const QString& to, QString* error)
{
    *error = Refusal(raw, from, to);
    if (!error->isEmpty())
        return false;
    const QString folder = raw + QLatin1Char('/') + from;
    const QString file = folder + QLatin1Char('/') + DataFileName(from);
    const QString fileRenamed = folder + QLatin1Char('/') + DataFileName(to);
    const bool hasFile = QFileInfo(file).isFile();
    QString why;
    if (hasFile && !FileSync::Rename(file, fileRenamed, &why, FileSync::Existing::Keep)) {
        *error = QStringLiteral("The data file of %1 could not be renamed %2: %3").arg(from, DataFileName(to), why);
        return false;
    }
    if (!FileSync::Rename(folder, raw + QLatin1Char('/') + to, &why, FileSync::Existing::Keep)) {
        *error = QStringLiteral("The folder of %1 could not be renamed %2.").arg(from, to);
        if (hasFile && !FileSync::Rename(fileRenamed, file, nullptr, FileSync::Existing::Keep))
            *error += QStringLiteral(" Its data file is left as %1.").arg(fileRenamed);
        return false;
    }
    return true;
}

QStringList SequenceRename::FinishInterrupted(const QString& projectPath, const CThWorker* worker)
{
    QStringList done;
    if (projectPath.isEmpty())
        return done;
    const QString raw = projectPath + QStringLiteral("/raw");
    const QStringList folders = QDir(raw).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : folders) {
        const QString folder = SafePath::Join(raw, name);
        if (folder.isEmpty() || QFileInfo(folder).isSymLink() || Exists(folder + QLatin1Char('/') + DataFileName(name)))
            continue;
        // Only the other name of the same sequence proves a rename of ours.
        QStringList others;
        const QStringList files = QDir(folder).entryList({ QStringLiteral("*_data.txt") }, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            const QString other = file.chopped(int(qstrlen("_data.txt")));
            if (other != name && WithoutSuffix(other) == WithoutSuffix(name) && SafePath::Check(other))
                others << other;
        }
        if (others.size() != 1 || Held(worker, name) || Held(worker, others.first()))
            continue;
        const QString other = others.first();
        QString why, text;
        if (!Exists(raw + QLatin1Char('/') + other)) {
            text = FileSync::Rename(folder, raw + QLatin1Char('/') + other, &why, FileSync::Existing::Keep)
                ? QStringLiteral("The interrupted renaming of the sequence %1 to %2 was finished.").arg(name, other)
                : QStringLiteral("The interrupted renaming of the sequence %1 to %2 could not be finished: %3")
                      .arg(name, other, why);
        } else {
            text = FileSync::Rename(folder + QLatin1Char('/') + DataFileName(other),
                                    folder + QLatin1Char('/') + DataFileName(name), &why, FileSync::Existing::Keep)
                ? QStringLiteral("The interrupted renaming of the sequence %1 was undone: %2 exists.").arg(name, other)
                : QStringLiteral("The interrupted renaming of the sequence %1 could not be undone: %2").arg(name, why);
        }
        PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Warning, QStringLiteral("Project"), text);
        done << text;
    }
    return done;
}
