#include "project/SequenceRetrieval.h"

#include "core/FileSync.h"
#include "core/FileWrite.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "core/WriteAside.h"
#include "instrument/InstrumentEvents.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/InterfaceCameraDownload.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/SdSequenceList.h"
#include "project/SequenceImageArchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPair>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {
const QString kModule = QStringLiteral("ffiletransfert");
std::atomic<bool> g_UnitSetupRequested { false };

void trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, kModule, text);
}

// Names the sequence as the one being downloaded for as long as it lives,
// whichever way the download ends; the name it replaced comes back after it.
class CurrentTransfer {
public:
    explicit CurrentTransfer(const QString& sequence)
    {
        QMutexLocker lock(&g_SdSequencesMutex);
        previous = g_CurrentTransfer;
        g_CurrentTransfer = sequence;
    }
    ~CurrentTransfer()
    {
        QMutexLocker lock(&g_SdSequencesMutex);
        g_CurrentTransfer = previous;
    }
    CurrentTransfer(const CurrentTransfer&) = delete;
    CurrentTransfer& operator=(const CurrentTransfer&) = delete;

private:
    QString previous;
};

// One file of the sequence, by its path on the instrument; false with why.
// No file of a sequence is empty: an empty answer is a failed transfer, as
// the rest of an earlier answer that reads as an empty file's header would be.
bool fetch(const QByteArray& path, const QByteArray& name, std::string& bytes, QString* why)
{
    bytes = InterfaceCamera::GetFile(path.toStdString());
    if (InterfaceCamera::LastTransferOK && !bytes.empty())
        return true;
    if (InterfaceCamera::LastTransferOK)
        *why = QStringLiteral("the instrument sent %1 empty").arg(QString::fromUtf8(name));
    else
        *why = QStringLiteral("the transfer of %1 failed: %2")
                   .arg(QString::fromUtf8(name), QString::fromStdString(InterfaceCamera::LastTransferError));
    return false;
}

// The download's folder is made once, as it starts. One removed since (by
// another program that took it for a leftover) fails the download and is
// never made again, so that no part of a download takes the sequence's name.
bool folderStands(const QString& folder, QString* why)
{
    const QFileInfo info(folder);
    if (info.isDir() && !info.isSymLink())
        return true;
    *why = QStringLiteral("the download's folder was removed while it ran");
    return false;
}

// The files written into the download's folder, with their sizes.
using Written = QList<QPair<QString, qint64>>;

// Whether folder still holds every file written into it, as written.
bool holdsWhatWasWritten(const QString& folder, const Written& written, QString* why)
{
    if (!folderStands(folder, why))
        return false;
    for (const auto& file : written) {
        const QFileInfo info(file.first);
        if (!info.isFile() || info.isSymLink() || info.size() != file.second) {
            *why = QStringLiteral("%1 was removed or changed in the download's folder while it ran").arg(info.fileName());
            return false;
        }
    }
    return true;
}

// path below the download's folder; false with the file system's reason (a
// full disk says so).
bool writeWhole(const QString& folder, const QString& path, const std::string& bytes, QString* why)
{
    if (!folderStands(folder, why))
        return false;
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) {
        *why = QStringLiteral("unable to create a folder for %1").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *why = QStringLiteral("unable to create %1 : %2").arg(QFileInfo(path).fileName(), file.errorString());
        return false;
    }
    QString reason;
    if (FileWrite::All(file, bytes.data(), qint64(bytes.size()), &reason))
        return true;
    *why = QStringLiteral("unable to write %1 : %2").arg(QFileInfo(path).fileName(), reason);
    return false;
}

bool renamePath(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A hidden name beside path, to move it aside, that nothing uses yet.
QString freeAsideName(const QString& path)
{
    for (int n = 0;; ++n) {
        const QString candidate = WriteAside::MovedAside(path, n);
        if (!SafePath::Exists(candidate))
            return candidate;
    }
}

// Puts the folder from in the place of to, on the disk whole before it takes
// the name. The new folder is flushed first, once; only then is the old one
// moved aside, so that it stands aside across the two renames only, and it is
// removed once the new one holds its name.
bool replaceFolder(const QString& from, const QString& to, QString* error)
{
    if (!FileSync::Path(from, error))
        return false;
    QString old;
    if (SafePath::Exists(to)) {
        old = freeAsideName(to);
        if (!renamePath(to, old)) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    if (!FileSync::RenameFlushed(from, to, error, FileSync::Existing::Keep)) {
        if (!old.isEmpty())
            renamePath(old, to);
        return false;
    }
    // A copy linked in from elsewhere loses its link only.
    if (!old.isEmpty() && !SafePath::Remove(old))
        trace(PelTraceMgrLevel::Warning, QStringLiteral("Unable to remove the replaced copy %1").arg(old));
    return true;
}

// What downloads cut off by the end of the program left in folder: their
// hidden staging folders go; a copy that was moved aside to be replaced
// takes its name back when nothing holds it, else it goes too. Only the
// worker downloads, one sequence at a time, so none of these is in use
// but those of the names inUse gives (a download queued or running).
// They are known by the exact names their writers give (WriteAside), and
// are folders: an operator's hidden folder of a looser shape stays, and so
// does a link of any name (renamed into a sequence's place, it would lead
// the next download or merge of that sequence out of the project).
void removeLeftovers(const QString& folder, const std::function<bool(const QString&)>& inUse = nullptr)
{
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString staged = WriteAside::DownloadTarget(entry.fileName());
        const QString old = staged.isEmpty() ? WriteAside::MovedAsideTarget(entry.fileName()) : QString();
        const QString sequence = staged.isEmpty() ? old : staged;
        const QString path = sequence.isEmpty() ? QString() : SafePath::Join(folder, entry.fileName());
        if (path.isEmpty() || (inUse && inUse(sequence)))
            continue;
        if (!old.isEmpty()) {
            const QString name = SafePath::Join(folder, sequence);
            if (!name.isEmpty() && !SafePath::Exists(name) && renamePath(path, name)) {
                trace(PelTraceMgrLevel::Warning, QStringLiteral("Sequence %1 put back from %2").arg(name, path));
                continue;
            }
        }
        const bool removed = SafePath::Remove(path);
        trace(PelTraceMgrLevel::Warning, removed ? QStringLiteral("Unfinished download %1 removed").arg(path)
                                                 : QStringLiteral("Unable to remove the unfinished download %1").arg(path));
    }
}

// A sequence linked in from elsewhere that a download cut off had moved
// aside keeps its hidden name, since a link is never renamed; while nothing
// holds the sequence's name, the project does not see it, so each opening
// tells the operator what to rename by hand.
void tellLinksMovedAside(const QString& raw, const std::function<bool(const QString&)>& inUse)
{
    const QFileInfoList entries
        = QDir(raw).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString sequence = WriteAside::MovedAsideTarget(entry.fileName());
        if (sequence.isEmpty() || !entry.isSymLink() || inUse(sequence))
            continue;
        const QString name = SafePath::Join(raw, sequence);
        if (!name.isEmpty() && !SafePath::Exists(name))
            trace(PelTraceMgrLevel::Warning,
                  QStringLiteral("The sequence %1 is left as the link %2 by a download that did not end: the program "
                                 "never renames a link. Rename it %1 by hand.")
                      .arg(sequence, entry.filePath()));
    }
}

// One listed file of the sequence into folder, under its listed name; what
// names it in the traces ("data", "synthetic").
bool fetchFile(const QString& folder, const QString& sequence, const QByteArray& sequenceFolder,
               const QByteArray& file, const char* what, Written& written, QString* why)
{
    std::string bytes;
    if (!fetch(sequenceFolder + file, file, bytes, why)) {
        trace(PelTraceMgrLevel::Error, QStringLiteral("Sequence %1 unable to retrieve %2 file").arg(sequence, QLatin1String(what)));
        return false;
    }
    const QString path = SafePath::Join(folder, QString::fromUtf8(file), nullptr, true);
    if (!writeWhole(folder, path, bytes, why)) {
        // Both files are reported with this one text.
        trace(PelTraceMgrLevel::Error, QStringLiteral("Sequence %1 unable to create data file").arg(sequence));
        return false;
    }
    written.append({ path, qint64(bytes.size()) });
    return true;
}

// Data file, synthetic file and images of the sequence into folder; false
// at the first failure, each traced, with its reason in why. True only when
// folder still holds all it was given.
bool fetchSequence(const QString& folder, const QString& sequence, const SdSequenceInfo& e, QString* why)
{
    Written written;
    if (!fetchFile(folder, sequence, e.folder, e.dataFile, "data", written, why))
        return false;
    if (!e.syntheticFile.isEmpty() && !fetchFile(folder, sequence, e.folder, e.syntheticFile, "synthetic", written, why))
        return false;
    if (e.imageFiles.isEmpty())
        return holdsWhatWasWritten(folder, written, why);

    std::string bytes;
    if (!folderStands(folder, why))
        return false;
    const QString zipPath = folder + QStringLiteral("/images.zip");
    SequenceImageArchive archive(zipPath, sequence, e.imageFiles.size());
    if (!archive.Open()) {
        trace(PelTraceMgrLevel::Error, QStringLiteral("Sequence %1 %2").arg(sequence, archive.Error()));
        *why = archive.Error();
        return false;
    }
    for (const QByteArray& name : e.imageFiles) {
        if (!fetch(e.folder + name, name, bytes, why)) {
            trace(PelTraceMgrLevel::Error,
                  QStringLiteral("Sequence %1 unable to retrieve file %2").arg(sequence, QString::fromUtf8(name)));
            archive.Finish();
            return false;
        }
        // The archive converts and writes this one while the next arrives.
        if (!archive.Add(QString::fromUtf8(name), std::move(bytes)))
            break;
        bytes = std::string();
    }
    if (!archive.Finish()) {
        *why = archive.Error();
        return false;
    }
    written.append({ zipPath, QFileInfo(zipPath).size() });
    return holdsWhatWasWritten(folder, written, why);
}

// While the file channel waits for answers the instrument still owes, the
// task's running text says so; its own text comes back after.
class LateAnswerStatus {
public:
    explicit LateAnswerStatus(CThWorker& worker)
    {
        QObject::connect(
            InstrumentEvents::Instance(), &InstrumentEvents::LateAnswerWait, &context,
            [this, &worker](bool waiting) {
                // The task's own waits only: it holds the instrument meanwhile.
                if (QThread::currentThread() != context.thread())
                    return;
                if (waiting) {
                    running = worker.StatusText();
                    worker.SetStatusText(QStringLiteral("Waiting for a late answer of the instrument"));
                } else if (!running.isNull()) {
                    worker.SetStatusText(running);
                    running = QString();
                }
            },
            Qt::DirectConnection);
    }

private:
    QString running;
    QObject context; // the connection ends with the task
};
}

bool SequenceRetrieval::RetrieveFileList(bool treeUpdate, QString* why)
{
    // Until a whole listing has arrived, this list is a network error.
    g_NetworkError = true;
    const std::string bytes = InterfaceCamera::GetFileList(treeUpdate);
    const bool arrived = InterfaceCamera::LastTransferOK;
    g_NetworkError = !arrived;
    const SdSequenceMap list = SdSequenceList::Parse(QByteArray::fromStdString(bytes));
    SdSequenceList::Replace(list);
    trace(PelTraceMgrLevel::Debug, QStringLiteral("Nbr sequence=%1").arg(list.size()));
    if (!arrived && why)
        *why = QStringLiteral("the instrument's file list did not come: %1")
                   .arg(QString::fromStdString(InterfaceCamera::LastTransferError));
    return arrived;
}

bool SequenceRetrieval::RetrieveSequence(const QString& projectPath, const QString& sequence, QString* why)
{
    QString reason;
    QString& failure = why ? *why : reason;
    failure.clear();
    const CurrentTransfer current(sequence);
    SdSequenceInfo entry;
    if (!SdSequenceList::Find(sequence, entry) || entry.dataFile.isEmpty()) {
        trace(PelTraceMgrLevel::Error, QStringLiteral("Sequence %1 not available in seqlist").arg(sequence));
        failure = g_NetworkError ? QStringLiteral("no file list came from the instrument: get the file list again")
                                 : QStringLiteral("no data file of it is in the instrument's file list");
        return false;
    }
    const QString relative = sequence == QLatin1String("AUTOCHECK")
        ? QStringLiteral("autocheck/") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmm"))
        : QStringLiteral("raw/") + sequence;
    const QString destination = SafePath::Join(projectPath, relative, &failure, true);
    if (destination.isEmpty()) {
        trace(PelTraceMgrLevel::Error, QStringLiteral("Sequence %1 not downloaded : %2").arg(sequence, failure));
        return false;
    }
    const QFileInfo target(destination);
    if (!QFileInfo::exists(target.absolutePath()) && QDir().mkpath(target.absolutePath()))
        FileSync::Folder(QFileInfo(target.absolutePath()).absolutePath());
    removeLeftovers(target.absolutePath());
    QTemporaryDir staging(WriteAside::DownloadTemplate(destination));
    if (!staging.isValid()) {
        failure = QStringLiteral("unable to create a folder in %1 : %2").arg(target.absolutePath(), staging.errorString());
        trace(PelTraceMgrLevel::Error, QStringLiteral("Sequence %1 %2").arg(sequence, failure));
        return false;
    }
    // A temporary folder is private; the sequence's folder it becomes is made
    // like its neighbours.
    QFile::setPermissions(staging.path(), QFileInfo(target.absolutePath()).permissions());

    // What did not arrive whole never takes the sequence's name: the staging
    // folder goes, and an earlier copy stays as it was.
    if (!fetchSequence(staging.path(), sequence, entry, &failure)) {
        failure.replace(staging.path(), destination); // the operator's name for it
        const bool earlierCopy = SafePath::Exists(destination);
        failure += earlierCopy ? QStringLiteral("; the project's earlier copy is kept")
                               : QStringLiteral("; nothing was kept in the project");
        trace(PelTraceMgrLevel::Warning, QStringLiteral("Sequence %1 download incomplete : %2").arg(sequence, failure));
        return false;
    }
    if (!replaceFolder(staging.path(), destination, &failure)) {
        failure = QStringLiteral("unable to move the download into %1 : %2").arg(destination, failure);
        trace(PelTraceMgrLevel::Error, QStringLiteral("Sequence %1 %2").arg(sequence, failure));
        return false;
    }
    trace(PelTraceMgrLevel::Debug, QStringLiteral("Sequence %1 transfert done").arg(sequence));
    return true;
}

void SequenceRetrieval::RemoveLeftovers(const QString& projectPath, const CThWorker* worker)
{
    if (projectPath.isEmpty())
        return;
    const auto pending = [worker](const QString& sequence) {
        return worker && worker->IsTaskPending(QStringLiteral("retrievefromsensor"), sequence);
    };
    removeLeftovers(projectPath + QStringLiteral("/raw"), pending);
    tellLinksMovedAside(projectPath + QStringLiteral("/raw"), pending);
    // The AUTOCHECK downloads' folders are named after their minute.
    const bool autocheck = pending(QStringLiteral("AUTOCHECK"));
    removeLeftovers(projectPath + QStringLiteral("/autocheck"), [autocheck](const QString&) { return autocheck; });
}

void SequenceRetrieval::RequestUnitSetup()
{
    g_UnitSetupRequested = true;
}

void SequenceRetrieval::RegisterTasks()
{
    const auto list = [](bool treeUpdate) {
        return [treeUpdate](CThWorker& worker, const ZemTaskInfo&) {
            worker.SetStatusText(QStringLiteral("Retrieve file liste from sensor"));
            const LateAnswerStatus lateAnswers(worker);
            // The page waits for this signal to take its banner down: it
            // comes whichever way the list ends.
            struct Done {
                CThWorker& w;
                ~Done() { emit w.SDListDone(); }
            } done { worker };
            // A list that did not come ends its task as failed, with why.
            QString why;
            if (!RetrieveFileList(treeUpdate, &why))
                throw std::runtime_error(why.toStdString());
        };
    };
    CThWorker::RegisterTask(QStringLiteral("sdlist"), list(false), true);
    CThWorker::RegisterTask(QStringLiteral("treeupdatesdlist"), list(true), true);
    // What the live view leaves to the worker: an answer the instrument owes
    // that did not come in time, dropped by restarting the processing unit,
    // which may take as long as the unit takes to start.
    CThWorker::RegisterTask(
        QStringLiteral("settleunit"),
        [](CThWorker& worker, const ZemTaskInfo&) {
            worker.SetStatusText(QStringLiteral("Settle the instrument's late answers for the live view"));
            const LateAnswerStatus lateAnswers(worker);
            const std::string why = InterfaceCamera::SettleOwedAnswers();
            if (!why.empty())
                throw std::runtime_error(why);
        },
        true, false);
    CThWorker::RegisterTask(
        QStringLiteral("retrievefromsensor"),
        [](CThWorker& worker, const ZemTaskInfo& task) {
            // Named before the refresh that the running text brings to the
            // page, and so before the unit's set-up, which takes a while.
            const CurrentTransfer current(task.id);
            worker.SetStatusText(QStringLiteral("Retrieve sequence ") + task.id + QStringLiteral(" from sensor"));
            const LateAnswerStatus lateAnswers(worker);
            // The pages reload also after a failed download.
            struct Updated {
                ~Updated()
                {
                    if (g_Project)
                        emit g_Project->ProjectUpdated();
                }
            } updated;
            // What the download buttons asked for: the unit powered and its
            // link open before the first download of the click.
            if (g_UnitSetupRequested.exchange(false)) {
                InterfaceCamera::InitEthernet();
                InterfaceCamera::SetupPU();
                InterfaceCamera::OpenEthernetLink();
            }
            // A download that did not complete ends its row as failed, with why.
            QString why;
            if (!RetrieveSequence(task.projectPath, task.id, &why))
                throw std::runtime_error(why.toStdString());
        },
        true);
}
