#include "core/ZipSource.h"

#include "core/ZipFormat.h"

#include <QTextCodec>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace {
// Entries up to this size, stored and inflated, are read in one step and
// inflated by libdeflate (faster than zlib); larger ones are read and
// inflated by zlib in steps of kStep bytes.
const qint64 kWhole = 8 * 1024 * 1024;
const qint64 kStep = 4 * 1024 * 1024;

using namespace ZipFormat;

} // namespace

QDateTime ZipSource::Entry::Time() const
{
    const quint32 date = dosTime >> 16;
    return QDateTime(QDate(int(date >> 9) + 1980, int(date >> 5 & 0x0F), int(date & 0x1F)),
                     QTime(int(dosTime >> 11 & 0x1F), int(dosTime >> 5 & 0x3F), int(dosTime & 0x1F) * 2), Qt::UTC);
}

ZipSource::ZipSource(const QString& p)
    : path(p)
    , file(p)
{
}

bool ZipSource::Damaged(const QString& text)
{
    if (error.isEmpty())
        error = text;
    return false;
}

bool ZipSource::EntryDamaged(const Entry& entry, const QString& text)
{
    return Damaged(QStringLiteral("the entry %1 %2").arg(entry.name, text));
}

QStringList ZipSource::Names() const
{
    QStringList names;
    for (const Entry& e : entries)
        names << e.name;
    return names;
}

bool ZipSource::Open()
{
    entries.clear();
    error.clear();
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Damaged(QStringLiteral("it cannot be opened (%1)").arg(file.errorString()));
    fileSize = file.size();
    const QString notZip = QStringLiteral("it is not a zip archive");
    const QString directoryMisplaced = QStringLiteral("its directory does not lie where its end record places it");

    // The end record, followed by its comment only: searched from the end.
    const qint64 tailSize = std::min<qint64>(fileSize, kZip64EndSize + kZip64LocatorSize + kEndSize + 0xFFFF);
    std::vector<char> tail(static_cast<size_t>(std::max<qint64>(tailSize, 0)));
    if (tailSize < kEndSize || !file.seek(fileSize - tailSize) || file.read(tail.data(), tailSize) != tailSize)
        return Damaged(notZip);
    qint64 end = -1;
    for (qint64 at = tailSize - kEndSize; at >= 0 && end < 0; --at)
        if (le32(tail.data() + at) == kEndSignature && at + kEndSize + le16(tail.data() + at + 20) == tailSize)
            end = at;
    if (end < 0)
        return Damaged(notZip);
    const char* e = tail.data() + end;
    if (le16(e + 4) != 0 || le16(e + 6) != 0)
        return Damaged(QStringLiteral("it spans several disks"));
    quint64 onDisk = le16(e + 8);
    quint64 count = le16(e + 10);
    quint64 size = le32(e + 12);
    quint64 offset = le32(e + 16);
    qint64 directoryEnd = fileSize - tailSize + end;

    // The zip64 end record and its locator, right before the end record.
    if (end >= kZip64LocatorSize && le32(e - kZip64LocatorSize) == kZip64LocatorSignature) {
        const char* locator = e - kZip64LocatorSize;
        const qint64 locatorAt = directoryEnd - kZip64LocatorSize;
        const quint64 zip64At = le64(locator + 8);
        char zip64[kZip64EndSize];
        // Bounds as subtractions: the offset read may be anything up to 2^64.
        if (le32(locator + 4) != 0 || le32(locator + 16) != 1 || locatorAt < kZip64EndSize
            || zip64At > quint64(locatorAt - kZip64EndSize) || !file.seek(qint64(zip64At))
            || file.read(zip64, kZip64EndSize) != kZip64EndSize || le32(zip64) != kZip64EndSignature
            || le64(zip64 + 4) != quint64(locatorAt) - zip64At - 12
            || le32(zip64 + 16) != 0 || le32(zip64 + 20) != 0)
            return Damaged(QStringLiteral("its zip64 end record is damaged"));
        if (!TakeZip64Numbers(zip64, onDisk, count, size, offset))
            return Damaged(QStringLiteral("its end records disagree"));
        directoryEnd = qint64(zip64At);
    }
    // The directory ends where the end records begin: its size and place are
    // the bytes there, whatever a damaged field claims. Every record takes
    // 46 bytes at least.
    if (onDisk != count || offset > quint64(directoryEnd) || offset + size != quint64(directoryEnd)
        || count > size / kCentralSize)
        return Damaged(directoryMisplaced);
    directoryOffset = qint64(offset);
    directorySize = qint64(size);

    std::vector<char> directory(static_cast<size_t>(directorySize));
    if (!file.seek(directoryOffset) || file.read(directory.data(), directorySize) != directorySize)
        return Damaged(QStringLiteral("its directory cannot be read (%1)").arg(file.errorString()));
    // The codec QuaZip reads names with: the locale's, the program sets no
    // other.
    QTextCodec* const codec = QTextCodec::codecForLocale();
    entries.reserve(size_t(count));
    const char* p = directory.data();
    const char* const stop = p + directorySize;
    for (quint64 i = 0; i < count; ++i) {
        const QString recordDamaged = QStringLiteral("its directory record %1 is damaged").arg(i + 1);
        if (stop - p < kCentralSize || le32(p) != kCentralSignature)
            return Damaged(recordDamaged);
        const qint64 nameLength = le16(p + 28);
        const qint64 extraLength = le16(p + 30);
        const qint64 commentLength = le16(p + 32);
        if (stop - p - kCentralSize < nameLength + extraLength + commentLength)
            return Damaged(recordDamaged);
        Entry entry;
        entry.madeBy = le16(p + 4);
        entry.flags = le16(p + 8);
        entry.method = le16(p + 10);
        entry.dosTime = le32(p + 12);
        entry.crc = le32(p + 16);
        quint64 compressedSize = le32(p + 20);
        quint64 entrySize = le32(p + 24);
        quint64 disk = le16(p + 34);
        entry.attributes = le32(p + 38);
        quint64 localOffset = le32(p + 42);
        entry.rawName = QByteArray(p + kCentralSize, int(nameLength));
        // No sound archive holds such a name, and none could be copied as
        // it stands: a header's name ends at its first NUL for QuaZip.
        if (entry.rawName.isEmpty())
            return Damaged(QStringLiteral("its directory record %1 has an empty name").arg(i + 1));
        if (entry.rawName.contains('\0'))
            return Damaged(QStringLiteral("its directory record %1 has a NUL byte in its name").arg(i + 1));
        entry.name = (entry.flags & kUtf8Flag) ? QString::fromUtf8(entry.rawName) : codec->toUnicode(entry.rawName);
        entry.record = directoryOffset + (p - directory.data());
        if (disk == kAllOnes16)
            disk = kAllOnes32;
        if (!Widen(p + kCentralSize + nameLength, extraLength, { &entrySize, &compressedSize, &localOffset, &disk }))
            return Damaged(recordDamaged);
        if (disk != 0)
            return Damaged(QStringLiteral("it spans several disks"));
        entry.compressedSize = qint64(std::min<quint64>(compressedSize, quint64(fileSize)));
        entry.size = qint64(std::min<quint64>(entrySize, quint64(INT64_MAX)));
        entry.localOffset = qint64(std::min<quint64>(localOffset, quint64(fileSize)));
        // Its local header and data lie before the directory.
        const quint64 header = quint64(kLocalSize + nameLength);
        const quint64 room = localOffset <= quint64(directoryOffset) ? quint64(directoryOffset) - localOffset : 0;
        if (room < header || compressedSize > room - header)
            return EntryDamaged(entry, QStringLiteral("claims more bytes than the archive holds"));
        entries.push_back(std::move(entry));
        p += kCentralSize + nameLength + extraLength + commentLength;
    }
    if (p != stop)
        return Damaged(directoryMisplaced);

    // Each entry's local header and data end before the next entry's local
    // header, the last one's before the directory: no two entries share a
    // byte (records pointing at one entry would copy it once each). Its
    // local header's extra field is only known once read (Locate).
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return entries[a].localOffset < entries[b].localOffset; });
    for (size_t k = 0; k < order.size(); ++k) {
        Entry& entry = entries[order[k]];
        entry.end = k + 1 < order.size() ? entries[order[k + 1]].localOffset : directoryOffset;
        if (entry.compressedSize > entry.end - entry.localOffset - kLocalSize - entry.rawName.size())
            return EntryDamaged(entry, QStringLiteral("overlaps another entry"));
    }
    return true;
}

bool ZipSource::Locate(const Entry& entry, qint64* data)
{
    const QString mismatch = QStringLiteral("does not match its local header");
    char h[kLocalSize];
    if (!file.seek(entry.localOffset) || file.read(h, kLocalSize) != kLocalSize || le32(h) != kLocalSignature)
        return EntryDamaged(entry, mismatch);
    const qint64 nameLength = le16(h + 26);
    const qint64 extraLength = le16(h + 28);
    const qint64 start = entry.localOffset + kLocalSize + nameLength + extraLength;
    if (nameLength != entry.rawName.size() || start > entry.end)
        return EntryDamaged(entry, mismatch);
    std::vector<char> rest(static_cast<size_t>(nameLength + extraLength));
    // An empty vector's data may be null, which memcmp must not be given.
    if (file.read(rest.data(), qint64(rest.size())) != qint64(rest.size())
        || (nameLength > 0 && std::memcmp(rest.data(), entry.rawName.constData(), size_t(nameLength)) != 0))
        return EntryDamaged(entry, mismatch);
    quint64 entrySize = le32(h + 22);
    quint64 compressedSize = le32(h + 18);
    if (!Widen(rest.data() + nameLength, extraLength, { &entrySize, &compressedSize }))
        return EntryDamaged(entry, mismatch);
    // A writer that streams (flag 0x08) may leave the local header's
    // checksum and sizes at zero: the data descriptor after the data holds
    // them, as the record does.
    const bool left = (entry.flags & kDescriptorFlag) && le32(h + 14) == 0 && compressedSize == 0 && entrySize == 0;
    if (le16(h + 6) != entry.flags || le16(h + 8) != entry.method
        || (!left
            && (le32(h + 14) != entry.crc || compressedSize != quint64(entry.compressedSize)
                || entrySize != quint64(entry.size))))
        return EntryDamaged(entry, mismatch);
    if (entry.compressedSize > entry.end - start)
        return EntryDamaged(entry, entry.end == directoryOffset
                                ? QStringLiteral("claims more bytes than the archive holds")
                                : QStringLiteral("overlaps another entry"));
    *data = start;
    return true;
}

bool ZipSource::Read(const Entry& entry, const Sink& sink)
{
    if (!file.isOpen())
        return Damaged(QStringLiteral("it is not open"));
    qint64 data = 0;
    if (!Locate(entry, &data))
        return false;
    if (entry.flags & kEncryptedFlag)
        return EntryDamaged(entry, QStringLiteral("is encrypted"));
    if (entry.method != 0 && entry.method != Z_DEFLATED)
        return EntryDamaged(entry, QStringLiteral("is compressed by method %1, which cannot be checked").arg(entry.method));
    const QString inflates = QStringLiteral("does not inflate to its size and checksum");
    if (entry.method == 0 && entry.compressedSize != entry.size)
        return EntryDamaged(entry, inflates);
    if (!file.seek(data))
        return EntryDamaged(entry, QStringLiteral("does not match its local header"));

    if (entry.compressedSize <= kWhole && entry.size <= kWhole) {
        thread_local std::vector<char> in;
        thread_local std::vector<char> out;
        in.resize(size_t(std::max<qint64>(entry.compressedSize, 1)));
        if (file.read(in.data(), entry.compressedSize) != entry.compressedSize
            || !InflatesWhole(in.data(), entry.compressedSize, entry.method, entry.size, entry.crc, out))
            return EntryDamaged(entry, inflates);
        return !sink || sink(in.data(), entry.compressedSize);
    }

    // In steps: each one handed on as it is read, the checks at the end.
    switch (CheckInSteps(file, entry.compressedSize, entry.method, entry.size, entry.crc, kStep, sink)) {
    case StepCheck::Sound:
        return true;
    case StepCheck::Stopped:
        return false;
    case StepCheck::Damaged:
        break;
    }
    return EntryDamaged(entry, inflates);
}

bool ZipSource::Check()
{
    for (const Entry& e : entries)
        if (!Read(e))
            return false;
    return true;
}

bool ZipSource::Reachable()
{
    qint64 data = 0;
    for (const Entry& e : entries)
        if (!Locate(e, &data))
            return false;
    return true;
}
