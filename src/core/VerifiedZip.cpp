#include "core/VerifiedZip.h"

#include "core/FileSync.h"
#include "core/SafePath.h"
#include "core/WriteAside.h"
#include "core/ZipEntryWriter.h"
#include "core/ZipFormat.h"
#include "core/ZipSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {
// Entries up to this size are inflated in memory by libdeflate, faster than
// zlib; larger ones are inflated by zlib in steps of kStep bytes.
const qint64 kInMemory = 64 * 1024 * 1024;
const qint64 kStep = 1024 * 1024;
// The read buffer of the read-back is kept up to this size.
const size_t kKeptReadBuffer = 16 * 1024 * 1024;

using namespace ZipFormat;

// A header's zip64 extra field at its longest.
const qint64 kZip64ExtraMost = 4 + 3 * 8;
// The version needed to extract the entries: 2.0 (deflate), 4.5 in a header
// that has zip64 fields; QuaZip marks the local header of a name in UTF-8
// 6.3.
const quint16 kVersion = 20;
const quint16 kVersionZip64 = 45;
const quint16 kVersionUtf8 = 63;

using Stored = ZipEntryWriter::Stored;

// The compressed size the writer wrote: known, or what lies between the
// local header (which has no extra field) and the data descriptor.
qint64 writtenCompressedSize(const Stored& s)
{
    if (s.compressedSize >= 0)
        return s.compressedSize;
    return s.end - s.offset - kLocalSize - s.name.size() - ((s.flags & kDescriptorFlag) ? kDescriptorSize : 0);
}

// The end record (and the zip64 ones) and the central directory of the
// archive in file, against what the writer wrote: the number of entries,
// where the directory lies, and each record field by field. Nothing is read
// by a size the file claims before that size is checked. times receives each
// entry's time and date, which its local header must repeat.
bool centralAsWritten(QFile& file, const std::vector<Stored>& stored, std::vector<quint32>& times)
{
    const qint64 fileSize = file.size();
    const quint64 count = stored.size();
    const qint64 start = stored.empty() ? 0 : stored.back().end;
    qint64 most = 0;
    for (const Stored& s : stored)
        most += kCentralSize + s.name.size() + kZip64ExtraMost;
    char tail[kZip64EndSize + kZip64LocatorSize + kEndSize];
    const qint64 tailSize = std::min<qint64>(fileSize, qint64(sizeof tail));
    if (tailSize < kEndSize || !file.seek(fileSize - tailSize) || file.read(tail, tailSize) != tailSize)
        return false;
    const char* end = tail + tailSize - kEndSize;
    if (le32(end) != kEndSignature || le16(end + 4) != 0 || le16(end + 6) != 0 || le16(end + 20) != 0)
        return false;
    quint64 onDisk = le16(end + 8);
    quint64 entries = le16(end + 10);
    quint64 size = le32(end + 12);
    quint64 offset = le32(end + 16);
    qint64 directoryEnd = fileSize - kEndSize;
    if (tailSize == qint64(sizeof tail) && le32(tail + kZip64EndSize) == kZip64LocatorSignature) {
        // Each field of the end record is the zip64 one's, or all its bits
        // are set.
        const char* zip64 = tail;
        const char* locator = tail + kZip64EndSize;
        directoryEnd = fileSize - qint64(sizeof tail);
        if (le32(locator + 4) != 0 || le64(locator + 8) != quint64(directoryEnd) || le32(locator + 16) != 1
            || le32(zip64) != kZip64EndSignature || le64(zip64 + 4) != quint64(kZip64EndSize - 12)
            || le16(zip64 + 12) != kVersionZip64 || le16(zip64 + 14) != kVersionZip64 || le32(zip64 + 16) != 0
            || le32(zip64 + 20) != 0)
            return false;
        if (!TakeZip64Numbers(zip64, onDisk, entries, size, offset))
            return false;
    }
    if (onDisk != count || entries != count || offset != quint64(start) || size > quint64(most)
        || quint64(start) + size != quint64(directoryEnd))
        return false;
    std::vector<char> directory(static_cast<size_t>(size));
    if (!file.seek(start) || file.read(directory.data(), qint64(size)) != qint64(size))
        return false;
    times.assign(size_t(count), 0);
    const char* p = directory.data();
    const char* const stop = p + size;
    for (size_t i = 0; i < stored.size(); ++i) {
        const Stored& s = stored[i];
        if (stop - p < kCentralSize)
            return false;
        const qint64 nameLength = le16(p + 28);
        const qint64 extraLength = le16(p + 30);
        if (le32(p) != kCentralSignature || nameLength != s.name.size()
            || stop - p - kCentralSize < nameLength + extraLength)
            return false;
        quint64 entrySize = le32(p + 24);
        quint64 compressedSize = le32(p + 20);
        quint64 localOffset = le32(p + 42);
        if (!Widen(p + kCentralSize + nameLength, extraLength, { &entrySize, &compressedSize, &localOffset },
                   Extra::Zip64Only))
            return false;
        // The system that made it, whose attributes unzip applies (the
        // version beside it is QuaZip's), and those attributes.
        if (uchar(p[5]) != kMadeOnUnix || le32(p + 38) != s.attributes
            || le16(p + 6) != (extraLength > 0 ? kVersionZip64 : kVersion) || le16(p + 8) != s.flags
            || le16(p + 10) != s.method || le32(p + 16) != s.crc || compressedSize != quint64(writtenCompressedSize(s))
            || entrySize != quint64(s.size) || le16(p + 32) != 0 || le16(p + 34) != 0
            || localOffset != quint64(s.offset)
            || std::memcmp(p + kCentralSize, s.name.constData(), size_t(nameLength)) != 0)
            return false;
        times[i] = le32(p + 12);
        p += kCentralSize + nameLength + extraLength;
    }
    return p == stop;
}

// The local header at h (have bytes there), against what the writer wrote
// and the central directory's time: its length with name and extra field in
// length, the size of the data descriptor that follows the data in
// descriptor.
bool localAsWritten(const char* h, qint64 have, const Stored& s, quint32 time, qint64* length, qint64* descriptor)
{
    if (have < kLocalSize)
        return false;
    const qint64 nameLength = le16(h + 26);
    const qint64 extraLength = le16(h + 28);
    if (le32(h) != kLocalSignature || nameLength != s.name.size() || have < kLocalSize + nameLength + extraLength)
        return false;
    quint64 entrySize = le32(h + 22);
    quint64 compressedSize = le32(h + 18);
    if (!Widen(h + kLocalSize + nameLength, extraLength, { &entrySize, &compressedSize }, Extra::Zip64Only))
        return false;
    const quint16 version = (s.flags & kUtf8Flag) ? kVersionUtf8 : extraLength > 0 ? kVersionZip64 : kVersion;
    if (le16(h + 4) != version || le16(h + 6) != s.flags
        || le16(h + 8) != s.method || le32(h + 10) != time || le32(h + 14) != s.crc
        || compressedSize != quint64(writtenCompressedSize(s)) || entrySize != quint64(s.size)
        || std::memcmp(h + kLocalSize, s.name.constData(), size_t(nameLength)) != 0)
        return false;
    *length = kLocalSize + nameLength + extraLength;
    // Its sizes take 8 bytes each where the local header has zip64 ones.
    *descriptor = (s.flags & kDescriptorFlag) ? kDescriptorSize + (extraLength > 0 ? 8 : 0) : 0;
    return *length + writtenCompressedSize(s) + *descriptor == s.end - s.offset;
}

// The data descriptor at d (of that size), against what the writer wrote.
bool descriptorAsWritten(const char* d, qint64 size, const Stored& s)
{
    if (size == 0)
        return true;
    const bool wide = size > kDescriptorSize;
    return le32(d) == kDescriptorSignature && le32(d + 4) == s.crc
        && (wide ? le64(d + 8) : le32(d + 8)) == quint64(writtenCompressedSize(s))
        && (wide ? le64(d + 16) : le32(d + 12)) == quint64(s.size);
}

// The archive at path read back against what was written: its end record
// and central directory, then each entry in order, from its local header
// through its data (inflated, by slices where they inflate alone) to its
// data descriptor, with nothing before, between or after them. Every size
// read is one the writer wrote, compared before it is used.
bool readsBack(const QString& path, const std::vector<Stored>& stored)
{
    QFile file(path);
    std::vector<quint32> times;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !centralAsWritten(file, stored, times)
        || !file.seek(0))
        return false;
    // An entry's bytes, read whole into memory kept from one archive to the
    // next (fresh memory costs more to touch than the read itself), unless
    // large.
    thread_local std::vector<char> in;
    const auto release = qScopeGuard([] {
        if (in.size() > kKeptReadBuffer)
            std::vector<char>().swap(in);
    });
    std::vector<char> out;
    qint64 at = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        const Stored& s = stored[i];
        const qint64 compressedSize = writtenCompressedSize(s);
        if (s.offset != at || compressedSize < 0 || s.end < at)
            return false;
        const qint64 span = s.end - s.offset;
        at = s.end;
        qint64 header = 0;
        qint64 descriptor = 0;
        const bool bySlices = !s.slices.empty() && s.method == Z_DEFLATED;
        if (bySlices
            || (s.size <= kInMemory && compressedSize <= 2 * kInMemory && (s.method == Z_DEFLATED || s.method == 0))) {
            if (in.size() < size_t(span))
                in.resize(size_t(span));
            if (file.read(in.data(), span) != span
                || !localAsWritten(in.data(), span, s, times[i], &header, &descriptor)
                || !descriptorAsWritten(in.data() + span - descriptor, descriptor, s))
                return false;
            const char* data = in.data() + header;
            if (bySlices ? !ZipEntryWriter::InflatesBySlices(data, compressedSize, s.slices, s.size, s.crc)
                         : !InflatesWhole(data, compressedSize, s.method, s.size, s.crc, out))
                return false;
            continue;
        }
        // The local header, its name and its extra field first (a few
        // bytes: the name is the one written), then the data in steps.
        char fixed[kLocalSize];
        if (file.read(fixed, kLocalSize) != kLocalSize || le16(fixed + 26) != s.name.size())
            return false;
        std::vector<char> h(size_t(kLocalSize + le16(fixed + 26) + le16(fixed + 28)));
        std::memcpy(h.data(), fixed, kLocalSize);
        const qint64 rest = qint64(h.size()) - kLocalSize;
        char trailer[kDescriptorSize + 8];
        if (file.read(h.data() + kLocalSize, rest) != rest
            || !localAsWritten(h.data(), qint64(h.size()), s, times[i], &header, &descriptor)
            || (s.method != Z_DEFLATED && s.method != 0)
            || CheckInSteps(file, compressedSize, s.method, s.size, s.crc, kStep) != StepCheck::Sound
            || file.read(trailer, descriptor) != descriptor || !descriptorAsWritten(trailer, descriptor, s))
            return false;
    }
    return true;
}

std::function<void(const QString&)>& BeforeReadBack()
{
    static std::function<void(const QString&)> hook;
    return hook;
}
}

void VerifiedZip::SetBeforeReadBack(std::function<void(const QString& path)> hook)
{
    BeforeReadBack() = std::move(hook);
}

bool VerifiedZip::Holds(const QString& path, const QString& name, const QByteArray& data)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name, QuaZip::csSensitive))
        return false;
    QuaZipFileInfo64 info;
    const quint32 crc = quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.constData()),
                                      uInt(data.size())));
    if (!zip.getCurrentFileInfo(&info) || qint64(info.uncompressedSize) != data.size() || info.crc != crc)
        return false;
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stored = file.readAll();
    file.close(); // checks the entry's CRC
    return file.getZipError() == UNZ_OK && stored == data;
}

VerifiedZip::Stream::Stream(const QString& p)
    : path(p)
{
}

VerifiedZip::Stream::~Stream()
{
    Discard();
}

bool VerifiedZip::Stream::Fail(const QString& text)
{
    if (error.isEmpty())
        error = text;
    return false;
}

bool VerifiedZip::Stream::Open()
{
    const QFileInfo target(path);
    claim = std::make_unique<WriteAside::Claim>(path);
    // A write of this archive cut off by the end of the program left its
    // temporary file beside it. Such a file never holds the only copy of
    // anything: it takes the archive's name in one rename, and callers remove
    // what it holds only after that. Should another writer of the same
    // archive still be at work, its commit fails and reports it. Opening the
    // project sweeps the leftovers of every other name.
    QDir folder = target.absoluteDir();
    for (const QString& name : folder.entryList({ QStringLiteral(".~*") }, QDir::Files | QDir::Hidden | QDir::System))
        if (WriteAside::FileTarget(name) == target.fileName() && !QFileInfo(folder.filePath(name)).isSymLink())
            folder.remove(name);
    {
        QTemporaryFile t(WriteAside::FileTemplate(path));
        if (!t.open())
            return Fail(QStringLiteral("Unable to write the archive %1 : %2").arg(path, t.errorString()));
        t.setAutoRemove(false);
        tmp = t.fileName();
    }
    writer = std::make_unique<ZipEntryWriter>(tmp);
    if (!writer->Open())
        return Fail(writer->Error());
    return true;
}

bool VerifiedZip::Stream::Add(const QString& name, const char* data, qint64 size)
{
    if (Failed())
        return false;
    if (!writer)
        return Fail(QStringLiteral("Unable to write the archive %1 : it is not open").arg(path));
    if (!writer->Add(name, data, size))
        return Fail(writer->Error());
    names << name;
    return true;
}

bool VerifiedZip::Stream::AddDeflated(const QString& name, const ZipEntryWriter::Deflated& entry)
{
    if (Failed())
        return false;
    if (!writer)
        return Fail(QStringLiteral("Unable to write the archive %1 : it is not open").arg(path));
    if (!writer->AddDeflated(name, entry))
        return Fail(writer->Error());
    names << name;
    return true;
}

bool VerifiedZip::Stream::AddEntriesOf(const QString& source)
{
    if (Failed())
        return false;
    if (!writer)
        return Fail(QStringLiteral("Unable to write the archive %1 : it is not open").arg(path));
    ZipSource in(source);
    if (!in.Open() || !writer->AddEntriesOf(in)) {
        const QString damaged = in.Error();
        sourceDamaged = !damaged.isEmpty();
        return Fail(damaged.isEmpty() ? writer->Error()
                                      : QStringLiteral("Unable to read the archive %1 : %2").arg(source, damaged));
    }
    for (const ZipSource::Entry& e : in.Entries())
        names << e.name;
    return true;
}

bool VerifiedZip::Stream::Commit(bool replace, QString* why)
{
    if (!Failed() && !writer)
        Fail(QStringLiteral("Unable to write the archive %1 : it is not open").arg(path));
    if (!Failed() && !writer->Close())
        Fail(writer->Error());
    // The device takes the archive while it is read back.
    if (!Failed())
        FileSync::StartWriteback(tmp);
    if (!Failed() && BeforeReadBack())
        BeforeReadBack()(tmp);
    if (!Failed() && !readsBack(tmp, writer->Entries()))
        Fail(QStringLiteral("The archive %1 did not read back as written").arg(path));
    // The temporary file is private to its writer; the archive is not.
    if (!Failed())
        QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                  | QFile::ReadGroup | QFile::ReadOther);
    QString reason;
    if (!Failed()
        && !FileSync::Rename(tmp, path, &reason, replace ? FileSync::Existing::Replace : FileSync::Existing::Keep))
        Fail(QStringLiteral("Unable to write the archive %1 : %2").arg(path, reason));
    if (Failed()) {
        Discard();
        if (why)
            *why = error;
        return false;
    }
    writer.reset();
    tmp.clear();
    claim.reset();
    return true;
}

void VerifiedZip::Stream::Discard()
{
    writer.reset();
    if (!tmp.isEmpty())
        QFile::remove(tmp);
    tmp.clear();
    claim.reset();
}

bool VerifiedZip::Write(const QString& path, const QList<Entry>& entries, QString* error, bool replace)
{
    Stream zip(path);
    bool ok = zip.Open();
    for (const Entry& e : entries)
        ok = ok && zip.Add(e.name, e.data);
    if (ok && zip.Commit(replace))
        return true;
    // The stream's first failure, with the file system's reason.
    if (error)
        *error = zip.Failed() ? zip.Error() : QStringLiteral("Unable to write the archive %1").arg(path);
    return false;
}

QString VerifiedZip::FreeName(const QString& folder, const QString& base, const QString& ext)
{
    QString candidate = folder + QLatin1Char('/') + base + ext;
    for (int n = 2; SafePath::Exists(candidate); ++n)
        candidate = folder + QLatin1Char('/') + base + QStringLiteral("_%1").arg(n) + ext;
    return candidate;
}
