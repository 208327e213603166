#include "core/VerifiedZip.h"

#include "core/FileSync.h"
#include "core/WriteAside.h"
#include "core/ZipEntryWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {
// Entries up to this size are inflated in memory by libdeflate, faster than
// zlib; larger ones stream through QuaZip.
const qint64 kInMemory = 64 * 1024 * 1024;
// The read buffer of the slice-by-slice read-back is kept up to this size.
const size_t kKeptReadBuffer = 16 * 1024 * 1024;

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The entry (open in raw mode) inflated whole: its size is the one written
// and its CRC-32 the one written.
bool inflatesWhole(QuaZipFile& file, int method, qint64 compressedSize, qint64 size, quint32 crc,
                   libdeflate_decompressor* decompressor, std::vector<char>& in, std::vector<char>& out)
{
    in.resize(size_t(compressedSize));
    if (compressedSize > 0 && file.read(in.data(), compressedSize) != compressedSize)
        return false;
    if (method == 0)
        return compressedSize == size && libdeflate_crc32(0, in.data(), in.size()) == crc;
    out.resize(size_t(size));
    // Success only when the stream ends exactly at the entry's size.
    return libdeflate_deflate_decompress(decompressor, in.data(), in.size(), out.data(), out.size(), nullptr)
        == LIBDEFLATE_SUCCESS
        && libdeflate_crc32(0, out.data(), out.size()) == crc;
}

// The same for an entry whose slices each inflate alone, on several cores.
bool inflatesBySlices(QuaZipFile& file, qint64 compressedSize, qint64 size, quint32 crc,
                      const std::vector<qint64>& slices)
{
    // The stream read whole into memory kept from one archive to the next
    // (fresh memory costs more to touch than the read itself), unless large.
    thread_local std::vector<char> in;
    const auto release = qScopeGuard([] {
        if (in.size() > kKeptReadBuffer)
            std::vector<char>().swap(in);
    });
    if (in.size() < size_t(compressedSize))
        in.resize(size_t(compressedSize));
    if (compressedSize > 0 && file.read(in.data(), compressedSize) != compressedSize)
        return false;
    return ZipEntryWriter::InflatesBySlices(in.data(), compressedSize, slices, size, crc);
}

// The entries as they were written, read back in order: names, sizes and
// checksums, every entry read from the disk to its end and inflated.
template <typename Written>
bool readsBack(const QString& path, const QList<Written>& entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip) || zip.getEntriesCount() != entries.size())
        return false;
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;
    int i = 0;
    std::vector<char> in;
    std::vector<char> out;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++i) {
        const Written& e = entries[i];
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info) || info.name != e.name || info.crc != e.crc
            || qint64(info.uncompressedSize) != e.size)
            return false;
        QuaZipFile file(&zip);
        int method = 0;
        int level = 0;
        if (!e.slices.empty() && info.method == Z_DEFLATED) {
            if (!file.open(QIODevice::ReadOnly, &method, &level, true) || method != Z_DEFLATED
                || !inflatesBySlices(file, qint64(info.compressedSize), e.size, e.crc, e.slices))
                return false;
            file.close();
            if (file.getZipError() != UNZ_OK)
                return false;
            continue;
        }
        if (e.size <= kInMemory && qint64(info.compressedSize) <= 2 * kInMemory
            && (info.method == Z_DEFLATED || info.method == 0)) {
            if (!file.open(QIODevice::ReadOnly, &method, &level, true)
                || !inflatesWhole(file, method, qint64(info.compressedSize), e.size, e.crc, decompressor.get(), in, out))
                return false;
            file.close();
            if (file.getZipError() != UNZ_OK)
                return false;
            continue;
        }
        if (!file.open(QIODevice::ReadOnly))
            return false;
        qint64 size = 0;
        out.resize(1 << 20);
        for (qint64 n; (n = file.read(out.data(), qint64(out.size()))) > 0;)
            size += n;
        file.close(); // checks the data against the stored checksum
        if (file.getZipError() != UNZ_OK || size != e.size)
            return false;
    }
    zip.close();
    return i == entries.size() && zip.getZipError() == UNZ_OK;
}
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
        if (WriteAside::FileTarget(name) == target.fileName() && !WriteAside::IsLock(name))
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
    quint32 crc = 0;
    std::vector<qint64> slices;
    if (!writer->Add(name, data, size, &crc, &slices))
        return Fail(writer->Error());
    written.append({ name, size, crc, std::move(slices) });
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
    std::vector<qint64> slices;
    if (entry.independent)
        for (const QByteArray& slice : entry.slices)
            slices.push_back(slice.size());
    written.append({ name, entry.size, entry.crc, std::move(slices) });
    return true;
}

bool VerifiedZip::Stream::AddEntriesOf(const QString& source)
{
    if (Failed())
        return false;
    if (!writer)
        return Fail(QStringLiteral("Unable to write the archive %1 : it is not open").arg(path));
    const QString unreadable = QStringLiteral("Unable to read the archive %1").arg(source);
    QuaZip in(source);
    if (!in.open(QuaZip::mdUnzip))
        return Fail(unreadable);
    const int count = in.getEntriesCount();
    int copied = 0;
    for (bool more = in.goToFirstFile(); more; more = in.goToNextFile(), ++copied) {
        QuaZipFileInfo64 info;
        QuaZipFile entry(&in);
        int method = 0;
        int level = 0;
        if (!in.getCurrentFileInfo(&info) || !entry.open(QIODevice::ReadOnly, &method, &level, true))
            return Fail(unreadable);
        const QByteArray stored = entry.readAll();
        entry.close();
        if (entry.getZipError() != UNZ_OK || stored.size() != qint64(info.compressedSize))
            return Fail(unreadable);
        if (!writer->AddRaw(info.name, stored, info.crc, qint64(info.uncompressedSize), method, info.dateTime))
            return Fail(writer->Error());
        written.append({ info.name, qint64(info.uncompressedSize), info.crc, {} });
    }
    if (in.getZipError() != UNZ_OK || copied != count)
        return Fail(unreadable);
    return true;
}

QStringList VerifiedZip::Stream::Names() const
{
    QStringList names;
    for (const Written& w : written)
        names << w.name;
    return names;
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
    if (!Failed() && !readsBack(tmp, written))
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
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = folder + QLatin1Char('/') + base + QStringLiteral("_%1").arg(n) + ext;
    return candidate;
}
