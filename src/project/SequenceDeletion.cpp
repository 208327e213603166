/*
 * Decides whether a raw sequence of the project may be erased, and erases it. Refusal returns the
 * first reason found among attached samples, an unusable folder name and a pending download or zip
 * task; Remove checks the name again through sequenceFolder before deleting, so a bad name is
 * refused there too even when Refusal was not called.
 */
#include "project/SequenceDeletion.h"

#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "project/CThWorker.h"
#include "project/PrjSeqRow.h"
#include "project/SequenceHandler.h"

namespace {
// The sequence's folder, or empty with the operator's reason.
QString sequenceFolder(const QString& projectPath, const QString& sequence, QString* error)
{
    QString reason;
    // No project, no folder: SafePath refuses the name then too.
    const QString raw = projectPath.isEmpty() ? QString() : projectPath + QStringLiteral("/raw");
    const QString folder = SafePath::Join(raw, sequence, &reason);
    // error stays untouched when the folder is found.
    if (folder.isEmpty() && error)
        *error = QStringLiteral("The sequence cannot be erased. %1").arg(reason);
    return folder;
}
}

QString SequenceDeletion::Refusal(const QString& projectPath, const PrjSeqRow& row, const CThWorker* worker)
{
    if (row.sampleCount >= 1)
        return QStringLiteral("It's impossible to delete a sequence with an associated sample, delete it first.");
    QString error;
    if (sequenceFolder(projectPath, row.sequence, &error).isEmpty())
        return error;
    // A null worker skips the task check.
    if (worker
        && (worker->IsTaskPending(QStringLiteral("retrievefromsensor"), row.sequence)
            || worker->IsTaskPending(QStringLiteral("ZipVignettes"), row.sequence)))
        return QStringLiteral("The sequence %1 is waiting for or in a download or a vignette zip; "
                              "erase it when that task has ended.")
            .arg(row.sequence);
    return QString();
}

int SequenceDeletion::DataRowCount(const QString& sequence)
{
    // A null project makes the handler use g_Project.
    SequenceHandler handler(sequence, nullptr);
    if (!handler.ReadDataFile())
        return 0;
    return static_cast<int>(handler.records.size());
}

bool SequenceDeletion::Remove(const QString& projectPath, const QString& sequence, QString* error)
{
    const QString folder = sequenceFolder(projectPath, sequence, error);
    if (folder.isEmpty())
        return false;
    // A sequence linked in from elsewhere goes as its link only.
    if (SafePath::Remove(folder))
        return true;
    // Reached when SafePath::Remove fails; the trace names the folder path, the operator's text
    // only the sequence.
    PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Warning, QStringLiteral("FPrjSeq"),
                                             QStringLiteral("Sequence %1 was not removed whole").arg(folder));
    if (error)
        *error = QStringLiteral("The sequence %1 could not be removed whole.").arg(sequence);
    return false;
}
