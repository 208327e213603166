#include "sampletools/SampleStore.h"

#include "core/PelTraceMgrDispatcher.h"
#include "core/SafeFile.h"
#include "core/SafePath.h"
#include "project/Project.h"
#include "project/ProjectRecovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>

namespace {

void trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, QStringLiteral("DlgCreateSample"), text);
}

// The operator gets the file's name and the file system's reason.
bool WriteTable(Project& project, QString* error)
{
    const QString file = project.GetMetaHeaderPath();
    QString why;
    if (!file.isEmpty() && project.meta.SaveFile(file, &why))
        return true;
    if (error)
        *error = file.isEmpty() ? QStringLiteral("No project is open.")
                                : QStringLiteral("The sample header file %1 could not be written: %2.")
                                      .arg(QDir::toNativeSeparators(file), why);
    return false;
}

// Results set aside that could not take their names back stand where every
// step below removes them: the operator is told to act before the first.
QString RenameBackInTime(const QString& them)
{
    return QStringLiteral("Rename %1 back by hand before the next save or delete of a sample, or the next opening of "
                          "the project, which removes %1.")
        .arg(them);
}

// What a failed delete keeps, the last line of its reason.
const QString kDeleteKept = QStringLiteral("\nThe sample and its result files are kept.");

} // namespace

bool SampleStore::Save(Project& project, int& row, const Fields& fields, QString* error, Results results)
{
    ProjectRecovery::SweepSampleResults(project);
    // The archives leave their names before the table changes and go once
    // it has: a kill between never shows the new table beside old results.
    QList<QPair<QString, QString>> aside; // name -> where it stands aside
    // What could not take its name back stands aside, where the next save or
    // delete of a sample or opening of the project removes it: the operator
    // is told where, in time.
    const auto putBack = [&aside] {
        QStringList stranded;
        for (const auto& moved : qAsConst(aside)) {
            if (!ProjectRecovery::PutBack(moved.second, moved.first))
                stranded << QStringLiteral("%1 stands as %2").arg(QDir::toNativeSeparators(moved.first),
                                                                  QDir::toNativeSeparators(moved.second));
        }
        return stranded.isEmpty()
            ? QString()
            : QStringLiteral(" These result files could not be put back: %1. ").arg(stranded.join(QStringLiteral(", ")))
                + RenameBackInTime(QStringLiteral("them"));
    };
    if (results == Results::Discard) {
        const auto found = fields.find("profileid");
        const QString sampleId = found == fields.end() ? QString() : found->second;
        QStringList kept;
        for (const QString& file : { project.GetParticuleZipPath(sampleId), project.GetImagesZipPath(sampleId) }) {
            if (file.isEmpty() || !QFileInfo::exists(file))
                continue;
            QString why;
            const QString moved = ProjectRecovery::SetAside(file, &why);
            if (moved.isEmpty())
                kept << QDir::toNativeSeparators(file) + QStringLiteral(" (") + why + QLatin1Char(')');
            else
                aside.append({ file, moved });
        }
        if (!kept.isEmpty()) {
            const QString text = QStringLiteral("These result files could not be erased: %1")
                                     .arg(kept.join(QStringLiteral(", ")))
                + putBack();
            if (error)
                *error = text;
            trace(PelTraceMgrLevel::Error, QStringLiteral("Sample %1 not saved: %2").arg(sampleId, text));
            return false;
        }
    }

    const RAMCsv before = project.meta;
    const int target = row < 0 ? int(project.meta.AddRow()) : row;
    for (const auto& [column, value] : fields)
        project.meta.SetValue(uint32_t(target), QString::fromLatin1(column), value);
    QString why;
    if (!WriteTable(project, &why)) {
        project.meta = before;
        why += putBack();
        if (error)
            *error = why;
        trace(PelTraceMgrLevel::Error, why);
        return false;
    }
    row = target;
    for (const auto& moved : qAsConst(aside)) {
        if (!SafePath::Remove(moved.second))
            trace(PelTraceMgrLevel::Warning, QStringLiteral("The discarded result file %1 could not be removed; "
                                                            "the next save, delete or opening of the project removes it")
                                                 .arg(moved.second));
    }
    return true;
}

bool SampleStore::Delete(Project& project, int row, const QString& sampleId, QString* error, const QDateTime& now)
{
    ProjectRecovery::SweepSampleResults(project);
    const QString table = project.GetMetaHeaderPath();
    // The dated backup is written whole or not at all; without it nothing is
    // deleted. A backup of the same second holds a table from before this
    // one's earlier deletes: it is kept, not replaced. Only a file of its own
    // is such a backup: a link there (one to a drive not mounted included) or
    // a folder is passed over for the next name ("-1", "-2"...), never
    // written through.
    if (!table.isEmpty()) {
        const QString dated = BackupPath(table, now);
        QString backup = dated;
        for (int n = 1; SafePath::Exists(backup) && (SafePath::IsLink(backup) || !QFileInfo(backup).isFile()); ++n)
            backup = dated + QStringLiteral("-%1").arg(n);
        if (!SafePath::Exists(backup)) {
            QFile in(table);
            QByteArray bytes;
            QString why;
            if (!in.open(QIODevice::ReadOnly) || (bytes = in.readAll(), in.error() != QFileDevice::NoError))
                why = in.errorString();
            else if (SafeFile::Write(backup, bytes, &why) != SafeFile::Result::Ok && why.isEmpty())
                why = QStringLiteral("write failed");
            if (!why.isEmpty()) {
                if (error)
                    *error = QStringLiteral("The backup %1 of the sample header file could not be written: %2")
                                 .arg(QDir::toNativeSeparators(backup), why)
                        + kDeleteKept;
                trace(PelTraceMgrLevel::Error, QStringLiteral("Sample %1 not deleted: no backup of the table: %2")
                                                   .arg(sampleId, why));
                return false;
            }
        }
    }

    // The results folder leaves its name before the row goes and is removed
    // once the table no longer names the sample: a kill between leaves no
    // orphan folder (the sweep puts it back or removes it, by the table).
    // A results folder linked in from elsewhere loses its link only.
    QString refusal;
    const QString folder = project.path.isEmpty()
                               ? QString()
                               : SafePath::Join(project.path + QStringLiteral("/vindata"), sampleId, &refusal);
    QString aside;
    if (folder.isEmpty()) {
        trace(PelTraceMgrLevel::Warning,
              QStringLiteral("Sample %1: no result folder removed: %2").arg(sampleId, refusal));
    } else if (QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink()) {
        QString why;
        aside = ProjectRecovery::SetAside(folder, &why);
        if (aside.isEmpty()) {
            if (error)
                *error = QStringLiteral("The result folder %1 could not be removed: %2")
                             .arg(QDir::toNativeSeparators(folder), why)
                    + kDeleteKept;
            trace(PelTraceMgrLevel::Error, QStringLiteral("Sample %1 not deleted: %2").arg(sampleId, why));
            return false;
        }
    }

    const RAMCsv before = project.meta;
    project.meta.RemoveRow(uint32_t(row));
    QString why;
    if (!WriteTable(project, &why)) {
        project.meta = before;
        // A folder that cannot take its name back (something took it
        // meanwhile) stands aside, where the next save or delete of a sample
        // or opening of the project removes it: the operator is told where,
        // in time, and not that it is kept.
        QString kept = kDeleteKept;
        if (!aside.isEmpty() && !ProjectRecovery::PutBack(aside, folder)) {
            why += QStringLiteral(" The result folder could not be put back: %1 stands as %2. ")
                       .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(aside))
                + RenameBackInTime(QStringLiteral("it"));
            kept = QStringLiteral("\nThe sample is kept in the table; its result files stand as %1.")
                       .arg(QDir::toNativeSeparators(aside));
        }
        if (error)
            *error = why + kept;
        trace(PelTraceMgrLevel::Error, why);
        return false;
    }
    if (!aside.isEmpty() && !SafePath::Remove(aside))
        trace(PelTraceMgrLevel::Warning, QStringLiteral("Sample %1: the folder %2 could not be removed whole; "
                                                        "the next save, delete or opening of the project removes it")
                                             .arg(sampleId, aside));
    return true;
}

QString SampleStore::BackupPath(const QString& tablePath, const QDateTime& when)
{
    return tablePath + QStringLiteral(".backup_") + when.toString(QStringLiteral("yyyyMMdd_hhmmss"));
}
