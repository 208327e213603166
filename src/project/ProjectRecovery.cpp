/*
 * Finishes or undoes what cut operations left in an opened project. AfterInterruptedOperations
 * runs the download, rename, sample-result and staged-configuration cleanups in that order. The
 * sample-result part pairs with SetAside: a save or a delete first renames a result to a hidden
 * ".discarded" name. SweepSampleResults later finds each such name and either puts it back or
 * removes it, depending on whether the loaded sample table still names the sample.
 */
#include "project/ProjectRecovery.h"

#include "core/FileSync.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "instrument/ParamMgtProgramming.h"
#include "project/Project.h"
#include "project/SequenceRename.h"
#include "project/SequenceRetrieval.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

void trace(const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Warning, QStringLiteral("Project"), text);
}

const QString kAsideTag = QStringLiteral(".discarded");

// "." + name + ".discarded" with an optional "-n": group 1 is the name.
const QRegularExpression& AsidePattern()
{
    // Example: ".s1.discarded-2" yields "s1" as group 1.
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.discarded(-[0-9]+)?$"));
    return pattern;
}

bool TableNames(const Project& project, const QString& sampleId)
{
    // Testing the column first spares Locate's log line. A table without "profileid" names no
    // sample, so its set-aside folders are removed.
    return project.meta.columnIndex.contains(QStringLiteral("profileid"))
        && project.meta.Locate(QStringLiteral("profileid"), sampleId) >= 0;
}

void Remove(const QString& path)
{
    // A failed removal is only traced; the entry keeps its hidden name and a later sweep finds it
    // again.
    trace(SafePath::Remove(path) ? QStringLiteral("Discarded sample results %1 removed").arg(path)
                                 : QStringLiteral("Unable to remove the discarded sample results %1").arg(path));
}

QStringList HiddenEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

void ProjectRecovery::AfterInterruptedOperations(const Project& project, const CThWorker* worker)
{
    if (project.path.isEmpty())
        return;
    SequenceRetrieval::RemoveLeftovers(project.path, worker);
    SequenceRename::FinishInterrupted(project.path, worker);
    SweepSampleResults(project);
    ParamMgt::RemoveStagedConfigFiles(project.path);
}

QString ProjectRecovery::SetAside(const QString& path, QString* error)
{
    const QFileInfo info(path);
    QString aside = info.absolutePath() + QStringLiteral("/.") + info.fileName() + kAsideTag;
    // Example: for "vindata/s1", the first free name among ".s1.discarded", ".s1.discarded-1",
    // ".s1.discarded-2" and so on is taken.
    for (int n = 1; SafePath::Exists(aside); ++n)
        aside = info.absolutePath() + QStringLiteral("/.") + info.fileName() + kAsideTag + QStringLiteral("-%1").arg(n);
    QString why;
    if (FileSync::Rename(path, aside, &why, FileSync::Existing::Keep))
        return aside;
    if (error)
        *error = why;
    return QString();
}

bool ProjectRecovery::PutBack(const QString& aside, const QString& path)
{
    return FileSync::Rename(aside, path, nullptr, FileSync::Existing::Keep);
}

void ProjectRecovery::SweepSampleResults(const Project& project)
{
    if (project.path.isEmpty())
        return;
    const QString vindata = project.path + QStringLiteral("/vindata");
    for (const QString& entry : HiddenEntries(vindata)) {
        const QString path = SafePath::Join(vindata, entry);
        if (path.isEmpty() || SafePath::IsLink(path))
            continue;
        // Hidden names that match the pattern but are not folders, and plain files, are left alone
        // below.
        const QRegularExpressionMatch m = AsidePattern().match(entry);
        if (m.hasMatch() && QFileInfo(path).isDir()) {
            // A sample's folder set aside by a delete: this sample's own name.
            const QString sample = m.captured(1);
            const QString folder = SafePath::Join(vindata, sample);
            if (folder.isEmpty())
                continue;
            // A folder is put back only when the table still has the sample and its name is free,
            // as when a delete was cut before the table was saved. Otherwise, and also when the
            // move back fails, the set-aside folder is removed.
            if (TableNames(project, sample) && !SafePath::Exists(folder) && PutBack(path, folder)) {
                trace(QStringLiteral("The results of the sample %1 were put back: its deletion did not end").arg(sample));
                continue;
            }
            Remove(path);
            continue;
        }
        // A sample's folder: its archives set aside by a save.
        if (m.hasMatch() || !QFileInfo(path).isDir())
            continue;
        for (const QString& name : HiddenEntries(path)) {
            const QRegularExpressionMatch inner = AsidePattern().match(name);
            const QString archive = inner.hasMatch() ? inner.captured(1) : QString();
            const QString aside = path + QLatin1Char('/') + name;
            // Only that sample's two archive names go: in "s1", ".s1_Images.zip.discarded-1" is
            // removed while ".notes.discarded" is kept.
            if ((archive == entry + QStringLiteral("_Particule.zip") || archive == entry + QStringLiteral("_Images.zip"))
                && !SafePath::IsLink(aside))
                Remove(aside);
        }
    }
}
