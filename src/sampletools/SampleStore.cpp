#include "sampletools/SampleStore.h"

#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "project/Project.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, QStringLiteral("DlgCreateSample"), text);
}

// RAMCsv::SaveFile reports only on qDebug; the operator gets the file's name.
bool WriteTable(Project& project, QString* error)
{
    const QString file = project.GetMetaHeaderPath();
    if (!file.isEmpty() && project.meta.SaveFile(file))
        return true;
    if (error)
        *error = file.isEmpty() ? QStringLiteral("No project is open.")
                                : QStringLiteral("The sample header file %1 could not be written.")
                                      .arg(QDir::toNativeSeparators(file));
    return false;
}

} // namespace

bool SampleStore::Save(Project& project, int& row, const Fields& fields, QString* error)
{
    const RAMCsv before = project.meta;
    const int target = row < 0 ? int(project.meta.AddRow()) : row;
    for (const auto& [column, value] : fields)
        project.meta.SetValue(uint32_t(target), QString::fromLatin1(column), value);
    if (!WriteTable(project, error)) {
        project.meta = before;
        trace(PelTraceMgrLevel::Error, error ? *error : QStringLiteral("Sample not saved"));
        return false;
    }
    row = target;
    return true;
}

bool SampleStore::Delete(Project& project, int row, const QString& sampleId, QString* error, const QDateTime& now)
{
    const QString table = project.GetMetaHeaderPath();
    // A backup of the same second already holds this table: a failed copy is no reason to stop.
    if (!table.isEmpty())
        QFile::copy(table, BackupPath(table, now));

    const RAMCsv before = project.meta;
    project.meta.RemoveRow(uint32_t(row));
    if (!WriteTable(project, error)) {
        project.meta = before;
        trace(PelTraceMgrLevel::Error, error ? *error : QStringLiteral("Sample not deleted"));
        return false;
    }
    // The results go only once the table no longer names the sample; a
    // results folder linked in from elsewhere loses its link only.
    QString refusal;
    const QString folder = project.path.isEmpty()
                               ? QString()
                               : SafePath::Join(project.path + QStringLiteral("/vindata"), sampleId, &refusal);
    if (folder.isEmpty()) {
        trace(PelTraceMgrLevel::Warning,
              QStringLiteral("Sample %1: no result folder removed: %2").arg(sampleId, refusal));
    } else if (QFileInfo(folder).isDir() && !SafePath::Remove(folder)) {
        trace(PelTraceMgrLevel::Warning, QStringLiteral("Sample %1: the folder %2 could not be removed whole")
                                             .arg(sampleId, folder));
    }
    return true;
}

bool SampleStore::DiscardResults(const Project& project, const QString& sampleId, QString* error)
{
    QStringList kept;
    for (const QString& file : { project.GetParticuleZipPath(sampleId), project.GetImagesZipPath(sampleId) }) {
        if (!file.isEmpty() && QFileInfo::exists(file) && !QFile::remove(file))
            kept << QDir::toNativeSeparators(file);
    }
    if (kept.isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("These result files could not be erased: %1").arg(kept.join(QStringLiteral(", ")));
    trace(PelTraceMgrLevel::Warning, QStringLiteral("Sample %1: result files kept: %2").arg(sampleId, kept.join(QStringLiteral(", "))));
    return false;
}

QString SampleStore::BackupPath(const QString& tablePath, const QDateTime& when)
{
    return tablePath + QStringLiteral(".backup_") + when.toString(QStringLiteral("yyyyMMdd_hhmmss"));
}
