/*
 * Renames raw sequence folders and repairs renames that were cut short. Rename moves the data file
 * first and the folder second, each through FileSync with FileSync::Existing::Keep, after Refusal
 * has checked both new paths; when the folder step fails, it tries to move the data file back.
 * FinishInterrupted walks raw twice. The first pass finds folders that lack their own data file
 * but hold exactly one whose name differs only by "_UsedForMerge", and completes or undoes that
 * rename. The second pass hands each folder holding the marking file to FinishMarking, which
 * renames the sources its Merge.log lists; every outcome is traced and returned as one line.
 */
#include "project/SequenceRename.h"

#include "core/FileSync.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "project/CThWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString DataFileName(const QString& sequence)
{
    return sequence + QStringLiteral("_data.txt");
}

// QString::remove drops every occurrence, so "S1_UsedForMerge" and "S1" both give "S1".
QString WithoutSuffix(QString name)
{
    return name.remove(SequenceRename::UsedSuffix());
}

// A null worker holds nothing; a queued or running download or ZipVignettes task on the sequence
// keeps it from being renamed.
bool Held(const CThWorker* worker, const QString& sequence)
{
    return worker
        && (worker->IsTaskPending(QStringLiteral("retrievefromsensor"), sequence)
            || worker->IsTaskPending(QStringLiteral("ZipVignettes"), sequence));
}

// The search starts at index 1, so "S1_UsedForMerge" (found at 3) counts as marked while a name
// that begins with "UsedForMerge" does not.
bool Marked(const QString& name)
{
    return name.indexOf(QStringLiteral("UsedForMerge"), 1) > 0;
}

// Each action is traced as a Warning and also collected for the caller.
void Report(const QString& text, QStringList* done)
{
    PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Warning, QStringLiteral("Project"), text);
    *done << text;
}

// The sources a merge's log names, in its order: the folder names of the
// data file paths on its " used as base file by copy" and " appended" lines
// (raw/S/S_data.txt; a line of another shape names nothing).
QStringList LoggedSources(const QString& logPath)
{
    QStringList sources;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return sources;
    // The whole log is read at once and split on '\n'; a log that cannot be opened yields no
    // source, and FinishMarking then finds nothing left and removes the marking file.
    for (const QByteArray& bytes : log.readAll().split('\n')) {
        QString path = QString::fromLatin1(bytes);
        for (const QString& tail : { QStringLiteral(" used as base file by copy"), QStringLiteral(" appended") }) {
            if (!path.endsWith(tail))
                continue;
            // E.g. "/p/raw/S1/S1_data.txt appended" is chopped to the path, whose folder gives
            // "S1"; "/p/raw/S1/x.txt appended" names nothing because its file name is not
            // S1_data.txt.
            path.chop(tail.size());
            const QFileInfo file(path);
            const QString source = file.dir().dirName();
            if (file.fileName() == DataFileName(source) && SafePath::Check(source) && !sources.contains(source))
                sources << source;
            // A line's check ends at the first tail it ends with, whether or not that line yields
            // a source.
            break;
        }
    }
    return sources;
}

// Marks what the merge into folder left unmarked; see FinishInterrupted.
void FinishMarking(const QString& raw, const QString& folder, const CThWorker* worker, QStringList* done)
{
    const QString marking = folder + QLatin1Char('/') + SequenceRename::MergeMarkingName();
    const QString merged = QFileInfo(folder).fileName();
    // left records any source still unmarked; while one remains, the marking file stays so that
    // the next call tries again.
    bool left = false;
    for (const QString& source : LoggedSources(folder + QStringLiteral("/Merge.log"))) {
        const QString used = source + SequenceRename::UsedSuffix();
        // Marked already, or a source that bore the suffix and was not renamed.
        const QString path = raw + QLatin1Char('/') + source;
        if (Marked(source) || !SafePath::Exists(path))
            continue;
        if (Held(worker, source)) {
            left = true;
            continue;
        }
        // A link is never renamed here, whatever its name: the operator is
        // told at each opening what to rename by hand.
        if (SafePath::IsLink(path)) {
            left = true;
            PelTraceMgrDispatcher::Instance()->Trace(
                PelTraceMgrLevel::Warning, QStringLiteral("Project"),
                QStringLiteral("The interrupted merge into %1 left its source %2 unmarked: %3 is a link, which the "
                               "program never renames. Rename %4 inside it to %5, then the link to %6, by hand.")
                    .arg(merged, source, path, DataFileName(source), DataFileName(used), used));
            continue;
        }
        QString why;
        // Rename refuses when source plus the suffix already exists, and its reason is reported as
        // the failure.
        if (SequenceRename::Rename(raw, source, used, &why)) {
            Report(QStringLiteral("The interrupted merge into %1 was finished: %2 renamed %3.").arg(merged, source, used),
                   done);
        } else {
            left = true;
            Report(QStringLiteral("The interrupted merge into %1 could not mark %2: %3").arg(merged, source, why), done);
        }
    }
    // The folder is passed to FileSync only when the file was really removed; a failed remove
    // leaves it for the next call.
    if (!left && QFile::remove(marking))
        FileSync::Folder(folder);
}

} // namespace

QString SequenceRename::MergeMarkingName()
{
    return QStringLiteral(".Merge.marking");
}

QString SequenceRename::UsedSuffix()
{
    return QStringLiteral("_UsedForMerge");
}

QString SequenceRename::Refusal(const QString& raw, const QString& from, const QString& to)
{
    QString reason;
    // The new folder path and the data file's new path are built only once raw/from itself is
    // accepted; any empty result gives the refusal with SafePath's reason.
    const QString folder = SafePath::Join(raw, from, &reason);
    const QString target = folder.isEmpty() ? QString() : SafePath::Join(raw, to, &reason);
    const QString fileTarget = folder.isEmpty() ? QString() : SafePath::Join(folder, DataFileName(to), &reason);
    if (target.isEmpty() || fileTarget.isEmpty())
        return QStringLiteral("The sequence %1 cannot be renamed %2. %3").arg(from, to, reason);
    if (SafePath::Exists(target))
        return QStringLiteral("The sequence %1 cannot be renamed %2: a sequence of that name already exists.")
            .arg(from, to);
    // The first step renames the data file inside the folder, so a file already bearing the new
    // name there is refused up front.
    if (SafePath::Exists(fileTarget))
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
    // A folder without its data file is still renamed; only the folder step then runs, and nothing
    // needs putting back.
    const bool hasFile = QFileInfo(file).isFile();
    QString why;
    // The data file goes first, so a stop between the steps leaves the old folder holding a data
    // file with the new name, the shape FinishInterrupted recognises.
    if (hasFile && !FileSync::Rename(file, fileRenamed, &why, FileSync::Existing::Keep)) {
        *error = QStringLiteral("The data file of %1 could not be renamed %2: %3").arg(from, DataFileName(to), why);
        return false;
    }
    if (!FileSync::Rename(folder, raw + QLatin1Char('/') + to, &why, FileSync::Existing::Keep)) {
        *error = QStringLiteral("The folder of %1 could not be renamed %2.").arg(from, to);
        // Putting the data file back restores the name it had before; when that also fails, the
        // message says where the file now is.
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
    // Sorted by name, so the folders are visited and reported in a fixed order.
    const QStringList folders = QDir(raw).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : folders) {
        // An empty result means SafePath refused the name, and that folder is skipped.
        const QString folder = SafePath::Join(raw, name);
        // A linked sequence folder is neither renamed nor walked into.
        if (folder.isEmpty() || SafePath::IsLink(folder)
            || SafePath::Exists(folder + QLatin1Char('/') + DataFileName(name)))
            continue;
        // Only the other name of the same sequence proves a rename of ours.
        // A data file that is a link counts: renaming it in its own folder,
        // or the real folder that holds it, never changes where it leads.
        QStringList others;
        const QStringList files = QDir(folder).entryList({ QStringLiteral("*_data.txt") }, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            // Chops the nine characters of "_data.txt": "S1_data.txt" gives "S1". For the folder
            // S1_UsedForMerge holding S1_data.txt, both names reduce to "S1", so "S1" is the other
            // name.
            const QString other = file.chopped(int(qstrlen("_data.txt")));
            if (other != name && WithoutSuffix(other) == WithoutSuffix(name) && SafePath::Check(other))
                others << other;
        }
        // Two or more candidates leave it unclear which rename was cut, so the folder stays as it
        // is; so does one that a task holds under either name.
        if (others.size() != 1 || Held(worker, name) || Held(worker, others.first()))
            continue;
        const QString other = others.first();
        QString why, text;
        // Free target: the folder takes the name its data file already bears, which completes the
        // rename.
        if (!SafePath::Exists(raw + QLatin1Char('/') + other)) {
            text = FileSync::Rename(folder, raw + QLatin1Char('/') + other, &why, FileSync::Existing::Keep)
                ? QStringLiteral("The interrupted renaming of the sequence %1 to %2 was finished.").arg(name, other)
                : QStringLiteral("The interrupted renaming of the sequence %1 to %2 could not be finished: %3")
                      .arg(name, other, why);
        } else {
            // Taken target: the data file gets the folder's own name back, which undoes the first
            // step.
            text = FileSync::Rename(folder + QLatin1Char('/') + DataFileName(other),
                                    folder + QLatin1Char('/') + DataFileName(name), &why, FileSync::Existing::Keep)
                ? QStringLiteral("The interrupted renaming of the sequence %1 was undone: %2 exists.").arg(name, other)
                : QStringLiteral("The interrupted renaming of the sequence %1 could not be undone: %2").arg(name, why);
        }
        Report(text, &done);
    }
    // After the loop above, so that a source cut between its two renames is
    // whole again before its merge marks it.
    for (const QString& name : QDir(raw).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = SafePath::Join(raw, name);
        // Only a real marking file in a folder that is not a link starts the marking; a linked
        // sequence folder is not entered.
        if (!folder.isEmpty() && !SafePath::IsLink(folder)
            && QFileInfo(folder + QLatin1Char('/') + MergeMarkingName()).isFile())
            FinishMarking(raw, folder, worker, &done);
    }
    return done;
}
