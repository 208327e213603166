#include "sampletools/SequenceMerge.h"

#include "core/FileCopy.h"
#include "core/FileSync.h"
#include "core/FileWrite.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "core/WriteAside.h"
#include "core/ZipEntryWriter.h"
#include "core/ZipSource.h"
#include "project/CThWorker.h"
#include "project/Project.h"
#include "project/SequenceRename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

const QString SequenceMerge::UsedSuffix = QStringLiteral("_UsedForMerge");

namespace {

const QString kModule = QStringLiteral("DlgMergeSequence");

void Trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, kModule, text);
}

QString DataFileName(const QString& sequence)
{
    return sequence + QStringLiteral("_data.txt");
}

// raw/sequence/sequence_data.txt, or empty when the name is refused.
QString DataFilePath(const QString& raw, const QString& sequence, QString* reason)
{
    const QString folder = SafePath::Join(raw, sequence, reason);
    return folder.isEmpty() ? QString() : SafePath::Join(folder, DataFileName(sequence), reason);
}

QString Busy(const CThWorker* worker, const QString& sequence)
{
    if (worker
        && (worker->IsTaskPending(QStringLiteral("retrievefromsensor"), sequence)
            || worker->IsTaskPending(QStringLiteral("ZipVignettes"), sequence)))
        return QStringLiteral("The sequence %1 is waiting for or in a download or a vignette zip; "
                              "try again when that task has ended.")
            .arg(sequence);
    return QString();
}

// Reads a file in large blocks (a read per line costs more than the copy
// itself) and hands its lines on in order, in pieces:
// take(piece, size, opens, closes). A line longer than a block is never held
// whole, and each byte is searched for a line end once, so that the time is
// the file's size whatever its lines. The first piece of a line holds at
// least its first lead bytes, or the whole line, to tell its kind. A last
// line without a line end is closed at the end of the file, by an empty
// piece when all of it was handed on. False when take refuses a piece or
// the file cannot be read.
template <typename Take>
bool ReadLines(QFile& in, int lead, Take take)
{
    const int blockSize = int(FileWrite::Blocks::kDefaultSize);
    QByteArray buffer;
    int kept = 0; // the start of a line too short yet to tell, searched already
    bool opens = true;
    for (;;) {
        buffer.resize(kept + blockSize);
        const qint64 n = in.read(buffer.data() + kept, blockSize);
        if (n <= 0)
            break;
        const char* p = buffer.constData();
        const char* const end = p + kept + n;
        for (const char* from = p + kept; p < end;) {
            const char* const lf = static_cast<const char*>(std::memchr(from, '\n', size_t(end - from)));
            if (!lf && opens && end - p < lead)
                break; // kept for the next block
            const char* const next = lf ? lf + 1 : end;
            if (!take(p, qint64(next - p), opens, lf != nullptr))
                return false;
            opens = lf != nullptr;
            from = p = next;
        }
        kept = int(end - p);
        std::memmove(buffer.data(), p, size_t(kept));
    }
    if (in.error() != QFileDevice::NoError)
        return false;
    if (kept > 0)
        return take(buffer.constData(), kept, true, true);
    return opens || take(buffer.constData(), 0, false, true);
}

// Writes the data file and the log of the merge into folder. Their lines
// go out in blocks, which keep the reason of a full disk.
bool WriteDataAndLog(const QString& raw, const QString& folder, const QString& destination,
                     const QStringList& sources, QString* error)
{
    QFile out(folder + QLatin1Char('/') + DataFileName(destination));
    QFile log(folder + QStringLiteral("/Merge.log"));
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (!out.open(mode) || !log.open(mode)) {
        *error = QStringLiteral("Unable to create the files of %1: %2")
                     .arg(destination, out.isOpen() ? log.errorString() : out.errorString());
        return false;
    }
    FileWrite::Blocks outBlocks(out);
    FileWrite::Blocks logBlocks(log);
    const auto failed = [error](const QFile& file, const FileWrite::Blocks& blocks) {
        *error = QStringLiteral("Unable to write %1: %2").arg(file.fileName(), blocks.Error());
        return false;
    };
    bool crlf = false;     // the line end of the last line that had one
    bool lineOpen = false; // the last line written has no line end yet
    for (int k = 0; k < sources.size(); ++k) {
        QString reason;
        const QString path = DataFilePath(raw, sources[k], &reason);
        QFile in(path);
        if (path.isEmpty() || !in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Unable to read the data file of %1: %2")
                         .arg(sources[k], path.isEmpty() ? reason : in.errorString());
            return false;
        }
        const char* how = k == 0 ? " used as base file by copy\n" : " appended\n";
        if (!logBlocks.Add(path.toLatin1() + how))
            return failed(log, logBlocks);
        // Each line with its own line end (the last may have none), in
        // pieces; a configuration line of a later file goes to the log.
        bool toLog = false;
        char lastByte = 0; // of the line under way, for a "\r\n" cut between two pieces
        const auto take = [&](const char* piece, qint64 size, bool opens, bool closes) {
            if (opens) {
                const auto startsWith = [&](const char* word, qint64 n) {
                    return size >= n && std::memcmp(piece, word, size_t(n)) == 0;
                };
                toLog = k > 0 && (startsWith("HW_CONF", 7) || startsWith("ACQ_CONF", 8));
                lastByte = 0;
                // Two records never share a line: a file that ends without
                // a line end gets one before the next file's lines.
                if (!toLog && lineOpen && !outBlocks.Add(crlf ? "\r\n" : "\n", crlf ? 2 : 1))
                    return failed(out, outBlocks);
            }
            const bool ended = closes && size > 0 && piece[size - 1] == '\n';
            if (toLog)
                return (logBlocks.Add(piece, size) && (!closes || ended || logBlocks.Add("\n", 1)))
                    || failed(log, logBlocks);
            if (!outBlocks.Add(piece, size))
                return failed(out, outBlocks);
            if (ended)
                crlf = (size > 1 ? piece[size - 2] : lastByte) == '\r';
            if (size > 0)
                lastByte = piece[size - 1];
            if (closes)
                lineOpen = !ended;
            return true;
        };
        const bool whole = ReadLines(in, int(std::strlen("ACQ_CONF")), take);
        if (in.error() != QFileDevice::NoError) {
            *error = QStringLiteral("Unable to read %1: %2").arg(path, in.errorString());
            return false;
        }
        if (!whole)
            return false;
    }
    if (!outBlocks.Flush())
        return failed(out, outBlocks);
    if (!logBlocks.Flush())
        return failed(log, logBlocks);
    out.close();
    log.close();
    return true;
}

// folder/images.zip: a copy of the first source's archive, to which every
// entry of the later ones is added as stored (never deflated again). Each
// source entry is checked against its headers and the file's length before
// anything is sized by it, and its checksum as it is read: a damaged source
// is refused before it costs memory or reaches the merged archive.
bool WriteImages(const QString& raw, const QString& folder, const QStringList& sources, QString* error)
{
    const QString zipPath = folder + QStringLiteral("/images.zip");
    const auto damaged = [error](const QString& source, const QString& how) {
        *error = QStringLiteral("The images of %1 are damaged: %2.").arg(source, how);
        return false;
    };
    std::unique_ptr<ZipEntryWriter> zip;
    int expected = 0;
    bool taken = false;
    for (const QString& source : sources) {
        const QString sourceZip = raw + QLatin1Char('/') + source + QStringLiteral("/images.zip");
        if (!QFileInfo(sourceZip).isFile())
            continue;
        ZipSource in(sourceZip);
        if (!in.Open()) {
            Trace(PelTraceMgrLevel::Error, QStringLiteral("MergeImages Can't open source sequence images %1").arg(sourceZip));
            if (!QFileInfo(sourceZip).isReadable()) {
                *error = QStringLiteral("Unable to read the images of %1: %2.").arg(source, in.Error());
                return false;
            }
            return damaged(source, in.Error());
        }
        expected += int(in.Entries().size());
        if (!taken) {
            // Copied whole, so its entries are checked here, as the later
            // archives' are while they are added.
            if (!in.Check())
                return damaged(source, in.Error());
            QString why;
            if (!FileCopy::Make(sourceZip, zipPath, &why)) {
                *error = QStringLiteral("Unable to copy %1: %2").arg(sourceZip, why);
                return false;
            }
            taken = true;
            continue;
        }
        if (!zip) {
            zip = std::make_unique<ZipEntryWriter>(zipPath);
            if (!zip->OpenToAdd()) {
                Trace(PelTraceMgrLevel::Error,
                      QStringLiteral("MergeImages Can't open destination sequence images %1").arg(zipPath));
                *error = zip->Error();
                return false;
            }
        }
        if (!zip->AddEntriesOf(in)) {
            if (!in.Error().isEmpty())
                return damaged(source, in.Error());
            *error = zip->Error();
            return false;
        }
    }
    if (zip && !zip->Close()) {
        *error = zip->Error();
        return false;
    }
    // The entries of the archive copied whole keep the records they were
    // written with, which an older version left without a mode: unzip would
    // extract them unreadable.
    if (taken && !ZipEntryWriter::MarkModes(zipPath, error))
        return false;
    // Every entry must be listed and reachable, those of the archive copied
    // whole too (their data were checked as they were read).
    ZipSource merged(zipPath);
    if (taken && (!merged.Open() || int(merged.Entries().size()) != expected || !merged.Reachable())) {
        *error = QStringLiteral("The archive %1 does not read back whole.").arg(zipPath);
        return false;
    }
    return true;
}

} // namespace

SequenceMerge::Context SequenceMerge::ContextOf(const Project& project, const CThWorker* worker)
{
    Context c;
    c.projectPath = project.path;
    if (!project.path.isEmpty())
        c.sampleCounts = project.meta.CountValues(QStringLiteral("filename"));
    c.worker = worker;
    return c;
}

bool SequenceMerge::IsUsed(const QString& name)
{
    return name.indexOf(QStringLiteral("UsedForMerge"), 1) > 0;
}

QString SequenceMerge::Refusal(const Context& context, const QString& destination, const QStringList& sources)
{
    if (context.projectPath.isEmpty())
        return QStringLiteral("No project is open.");
    const QString raw = context.projectPath + QStringLiteral("/raw");
    const QString nothing = QStringLiteral(" Nothing was merged.");
    QString reason;
    const QString folder = SafePath::Join(raw, destination, &reason);
    if (folder.isEmpty())
        return QStringLiteral("The name %1 cannot be given to a sequence. %2").arg(destination, reason) + nothing;
    if (sources.size() < 2)
        return QStringLiteral("At least two sequences are needed for a merge.") + nothing;
    if (sources.contains(destination))
        return QStringLiteral("The merged sequence cannot take the name of one of its sources (%1).").arg(destination)
            + nothing;
    if (SafePath::Exists(folder))
        return QStringLiteral("The sequence %1 already exists in the project.").arg(destination) + nothing;
    for (const QString& source : sources) {
        const QString data = DataFilePath(raw, source, &reason);
        if (data.isEmpty())
            return QStringLiteral("The sequence %1 cannot be merged. %2").arg(source, reason) + nothing;
        if (!QFileInfo(data).isFile())
            return QStringLiteral("The sequence %1 has no data file %2.").arg(source, DataFileName(source)) + nothing;
        // Only a source that the merge renames takes its samples' sequence
        // away; one that carries the suffix already keeps its name.
        const int samples = IsUsed(source) ? 0 : context.sampleCounts.value(source, 0);
        if (samples > 0)
            return QStringLiteral("The sequence %1 has %2 sample(s); merging would rename it and its samples "
                                  "would lose their sequence.")
                       .arg(source)
                       .arg(samples)
                + nothing;
        const QString busy = Busy(context.worker, source);
        if (!busy.isEmpty())
            return busy + nothing;
        if (!IsUsed(source)) {
            const QString blocked = SequenceRename::Refusal(raw, source, source + UsedSuffix);
            if (!blocked.isEmpty())
                return blocked + nothing;
        }
    }
    return QString();
}

bool SequenceMerge::Write(const QString& projectPath, const QString& destination, const QStringList& sources,
                          QString* error)
{
    const QString raw = projectPath + QStringLiteral("/raw");
    const auto fail = [&](const QString& why) {
        *error = QStringLiteral("The merge into %1 failed: %2 Nothing was changed.").arg(destination, why);
        Trace(PelTraceMgrLevel::Error, *error);
        return false;
    };
    QString reason;
    const QString folder = SafePath::Join(raw, destination, &reason);
    if (folder.isEmpty())
        return fail(reason);

    // Built aside in a hidden folder, which the sequence list ignores and
    // which goes whatever happens unless it becomes the new sequence.
    const WriteAside::Claim claim(WriteAside::FolderTemplate(raw));
    QTemporaryDir aside(WriteAside::FolderTemplate(raw));
    if (!aside.isValid())
        return fail(QStringLiteral("unable to create a folder in %1 (%2).").arg(raw, aside.errorString()));
    if (!WriteDataAndLog(raw, aside.path(), destination, sources, &reason)
        || !WriteImages(raw, aside.path(), sources, &reason))
        return fail(reason);
    // Until every source bears the suffix, this file tells the project's
    // opening (or the dialog's) to finish marking those its log names.
    QFile marking(aside.path() + QLatin1Char('/') + SequenceRename::MergeMarkingName());
    if (!marking.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("unable to create %1 (%2).").arg(marking.fileName(), marking.errorString()));
    marking.close();
    // A temporary folder is private; the sequence it becomes is made like
    // its neighbours, and reaches the disk whole before it takes its name.
    QFile::setPermissions(aside.path(), QFileInfo(raw).permissions());
    if (!FileSync::Rename(aside.path(), folder, &reason, FileSync::Existing::Keep))
        return fail(QStringLiteral("the folder %1 could not be made (%2).").arg(folder, reason));
    aside.setAutoRemove(false);

    // The sources are marked only now that the merged sequence is whole.
    QStringList renamed;
    for (const QString& source : sources) {
        if (IsUsed(source))
            continue;
        if (SequenceRename::Rename(raw, source, source + UsedSuffix, &reason)) {
            renamed << source;
            continue;
        }
        QString undo;
        for (int i = renamed.size() - 1; i >= 0; --i) {
            QString why;
            if (!SequenceRename::Rename(raw, renamed[i] + UsedSuffix, renamed[i], &why))
                undo += QLatin1Char(' ') + why;
        }
        if (!QDir(folder).removeRecursively())
            undo += QStringLiteral(" The folder %1 could not be removed.").arg(folder);
        *error = QStringLiteral("The merge into %1 failed: %2").arg(destination, reason)
            + (undo.isEmpty() ? QStringLiteral(" Nothing was changed.") : undo);
        Trace(PelTraceMgrLevel::Error, *error);
        return false;
    }
    if (QFile::remove(folder + QLatin1Char('/') + SequenceRename::MergeMarkingName()))
        FileSync::Folder(folder);
    Trace(PelTraceMgrLevel::Information,
          QStringLiteral("Sequences %1 merged into %2").arg(sources.join(QStringLiteral(" , ")), destination));
    return true;
}

QStringList SequenceMerge::RemoveUsedSuffix(const Context& context, const QStringList& names)
{
    QStringList refused;
    if (context.projectPath.isEmpty())
        return names.isEmpty() ? refused : QStringList { QStringLiteral("No project is open.") };
    const QString raw = context.projectPath + QStringLiteral("/raw");
    for (const QString& name : names) {
        QString base = name;
        base.remove(UsedSuffix);
        if (base == name)
            continue;
        const int samples = context.sampleCounts.value(name, 0);
        QString why;
        if (samples > 0)
            why = QStringLiteral("The sequence %1 has %2 sample(s); renaming it would take their sequence away.")
                      .arg(name)
                      .arg(samples);
        else
            why = Busy(context.worker, name);
        if (why.isEmpty())
            SequenceRename::Rename(raw, name, base, &why);
        if (!why.isEmpty())
            refused << why;
    }
    return refused;
}
