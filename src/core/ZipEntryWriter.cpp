#include "core/ZipEntryWriter.h"

#include "core/FileWrite.h"
#include "core/ZipFormat.h"
#include "core/ZipSource.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QtEndian>
#include <QTextCodec>
#include <QThread>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <quazip/zip.h>
#include <libdeflate.h>
#include <zlib.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// Small enough that the slices spread evenly over the cores; each one costs
// a few bytes of compression only.
const qint64 kSlice = 256 * 1024;
const qint64 kWindow = 32768;
// The level of zlib's default, which the archives have always had.
const int kLevel = 6;

ZipEntryWriter::ThreadStarter& Starter()
{
    static ZipEntryWriter::ThreadStarter starter;
    return starter;
}

std::atomic<ZipEntryWriter::Deflater>& DeflaterInUse()
{
    static std::atomic<ZipEntryWriter::Deflater> deflater { ZipEntryWriter::Deflater::Libdeflate };
    return deflater;
}

// The cores this process may run on (a taskset narrows them; Qt counts them
// all).
int Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, QThread::idealThreadCount());
}

std::thread StartThread(const std::function<void()>& work)
{
    const ZipEntryWriter::ThreadStarter& starter = Starter();
    return starter ? starter(work) : std::thread(work);
}

// One slice of the entry deflated by zlib at the default level into a raw
// stream that ends on a byte boundary (the last one ends the stream), primed
// with the 32 KiB before it: the slices joined in order are one deflate stream.
bool DeflateSliceZlib(const char* data, qint64 begin, qint64 length, bool last, QByteArray& out)
{
    thread_local std::vector<Bytef> scratch;
    z_stream zs {};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    bool ok = true;
    if (begin > 0) {
        const qint64 from = std::max<qint64>(0, begin - kWindow);
        ok = deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(data + from), uInt(begin - from)) == Z_OK;
    }
    if (ok) {
        // The bound leaves out the flush marker that ends a slice.
        scratch.resize(size_t(deflateBound(&zs, uLong(length))) + 64);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + begin));
        zs.avail_in = uInt(length);
        zs.next_out = scratch.data();
        zs.avail_out = uInt(scratch.size());
        const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = zs.avail_in == 0 && (last ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_out > 0);
        if (ok)
            out = QByteArray(reinterpret_cast<const char*>(scratch.data()), int(zs.total_out));
    }
    deflateEnd(&zs);
    return ok;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The calling thread's compressor, made on first use; null when it cannot be.
libdeflate_compressor* ThreadCompressor()
{
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(kLevel));
    return compressor.get();
}


// Makes a whole raw deflate stream of `size` bytes in buf go on past its end:
// the final mark of its last block is cleared and an empty stored block
// follows that block, which ends the stream on a byte boundary as zlib's sync
// flush does. zlib's inflate finds where the blocks begin and end (bit
// positions, which libdeflate does not tell). buf has room for 5 more bytes.
bool MakeJoinable(Bytef* buf, size_t& size)
{
    z_stream zs {};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return false;
    std::vector<Bytef> sink(65536);
    zs.next_in = buf;
    zs.avail_in = uInt(size);
    quint64 lastHeader = 0; // bit positions of the last block's header
    quint64 end = 0;        // and of the stream's end
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = sink.data();
        zs.avail_out = uInt(sink.size());
        rc = inflate(&zs, Z_BLOCK);
        // Stopped right after a block (the last one, or one before the next
        // one's header); past the last, inflate drops the padding bits.
        if (rc == Z_OK && (zs.data_type & 128)) {
            const quint64 at = quint64(zs.total_in) * 8 - quint64(zs.data_type & 7);
            if (zs.data_type & 64)
                end = at;
            else
                lastHeader = at;
        }
    }
    const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!whole || size == 0 || end <= lastHeader || end <= quint64(size - 1) * 8 || end > quint64(size) * 8)
        return false;
    const Bytef finalBit = Bytef(1u << (lastHeader & 7));
    if (!(buf[lastHeader >> 3] & finalBit))
        return false;
    buf[lastHeader >> 3] &= Bytef(~finalBit);
    // The bits past the stream's end are zero; the stored block's header is
    // three zero bits, then its padding to the byte, its length 0 and the
    // length's complement.
    if (end & 7)
        buf[end >> 3] &= Bytef((1u << (end & 7)) - 1);
    size_t n = size_t((end + 3 + 7) / 8);
    for (size_t i = size; i < n; ++i)
        buf[i] = 0;
    for (Bytef b : { 0x00, 0x00, 0xff, 0xff })
        buf[n++] = b;
    size = n;
    return true;
}

// Inflates one slice of a joined stream on its own: every slice but the
// last ends on a byte with an empty block that is not the stream's last, so
// a final empty block put after it makes it a stream of its own. True when
// it gives exactly `length` bytes, left in the thread's buffer *out, using
// every byte of the slice.
bool InflateSliceAlone(const char* slice, size_t size, bool last, size_t length, const char** out)
{
    static const char finalEmptyBlock[] = { 0x01, 0x00, 0x00, char(0xff), char(0xff) };
    libdeflate_decompressor* decompressor = ZipFormat::ThreadDecompressor();
    if (!decompressor)
        return false;
    thread_local std::vector<char> piece;
    thread_local std::vector<char> inflated;
    if (!last) {
        piece.assign(slice, slice + size);
        piece.insert(piece.end(), std::begin(finalEmptyBlock), std::end(finalEmptyBlock));
        slice = piece.data();
        size = piece.size();
    }
    inflated.resize(std::max<size_t>(length, 1));
    size_t used = 0;
    size_t made = 0;
    if (libdeflate_deflate_decompress_ex(decompressor, slice, size, inflated.data(), length, &used, &made)
            != LIBDEFLATE_SUCCESS
        || used != size || made != length)
        return false;
    *out = inflated.data();
    return true;
}

// The common case, made cheaper: a stream of one block, whose first bit is
// then its final mark (text deflates so, slice after slice). The block ends
// in the stream's last byte, followed by 0 to 7 zero bits of padding; an
// empty stored block's 3-bit header fits in that padding or reaches into the
// next byte, which decides where its length goes. The two ways are tried (the
// likelier first: a set bit among the last byte's top three means less than
// three bits of padding), and the one kept is the one that inflates alone to
// exactly the slice's bytes. buf has room for 5 more bytes.
bool MakeOneBlockJoinable(Bytef* buf, size_t& size, const char* slice, size_t length)
{
    if (size == 0 || !(buf[0] & 1))
        return false;
    thread_local std::vector<char> joined;
    const bool shortPadding = buf[size - 1] & 0xe0;
    for (const bool headerReachesNextByte : { shortPadding, !shortPadding }) {
        joined.assign(buf, buf + size);
        joined[0] = char(joined[0] & ~1);
        static const char storedEmptyBlock[] = { 0x00, 0x00, char(0xff), char(0xff) };
        if (headerReachesNextByte)
            joined.push_back(0x00);
        joined.insert(joined.end(), std::begin(storedEmptyBlock), std::end(storedEmptyBlock));
        const char* inflated = nullptr;
        if (InflateSliceAlone(joined.data(), joined.size(), false, length, &inflated)
            && std::memcmp(inflated, slice, length) == 0) {
            std::memcpy(buf, joined.data(), joined.size());
            size = joined.size();
            return true;
        }
    }
    return false;
}

// The same slice deflated by libdeflate at the same level, several times
// faster: a whole stream of its own (libdeflate takes no preset dictionary),
// made joinable unless it is the last.
bool DeflateSliceLibdeflate(const char* data, qint64 begin, qint64 length, bool last, QByteArray& out)
{
    thread_local std::vector<Bytef> scratch;
    libdeflate_compressor* compressor = ThreadCompressor();
    if (!compressor)
        return false;
    const size_t bound = libdeflate_deflate_compress_bound(compressor, size_t(length));
    scratch.resize(bound + 5);
    size_t size = libdeflate_deflate_compress(compressor, data + begin, size_t(length), scratch.data(), bound);
    if (size == 0
        || (!last && !MakeOneBlockJoinable(scratch.data(), size, data + begin, size_t(length))
            && !MakeJoinable(scratch.data(), size)))
        return false;
    out = QByteArray(reinterpret_cast<const char*>(scratch.data()), int(size));
    return true;
}

// The CRC-32 of `size` bytes from the CRC-32s of their slices.
quint32 CombinedCrc(const std::vector<quint32>& crcs, qint64 size)
{
    quint32 crc = crcs[0];
    for (size_t i = 1; i < crcs.size(); ++i)
        crc = quint32(crc32_combine(crc, crcs[i], z_off_t(std::min(kSlice, size - qint64(i) * kSlice))));
    return crc;
}

// Deflates data slice by slice; the CRC-32 of the whole comes with it.
// False (and nothing thrown) when a slice could not be deflated.
bool DeflateSlices(ZipEntryWriter::Deflater deflater, const char* data, qint64 size, std::vector<QByteArray>& slices,
                   quint32& crc, int threads) noexcept
{
    try {
        const auto deflateSlice
            = deflater == ZipEntryWriter::Deflater::Zlib ? DeflateSliceZlib : DeflateSliceLibdeflate;
        const qint64 count = std::max<qint64>(1, (size + kSlice - 1) / kSlice);
        slices.assign(size_t(count), QByteArray());
        std::vector<quint32> crcs(size_t(count), 0);
        const bool deflated = ZipEntryWriter::RunOnCores(
            count,
            [&](qint64 i) {
                const qint64 begin = i * kSlice;
                const qint64 length = std::min(kSlice, size - begin);
                crcs[size_t(i)] = quint32(libdeflate_crc32(0, data + begin, size_t(length)));
                return deflateSlice(data, begin, length, i + 1 == count, slices[size_t(i)]);
            },
            threads);
        if (!deflated)
            return false;
        crc = CombinedCrc(crcs, size);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

ZipEntryWriter::Device::Device(QFile& f)
    : file(f)
{
}

bool ZipEntryWriter::Device::seek(qint64 pos)
{
    return QIODevice::seek(pos) && file.seek(pos);
}

qint64 ZipEntryWriter::Device::readData(char* data, qint64 maxSize)
{
    return file.read(data, maxSize);
}

qint64 ZipEntryWriter::Device::writeData(const char* data, qint64 size)
{
    // A cut write counts what reached the file, so that this device's
    // position stays the file's: the writes that follow it fail there too,
    // and the file keeps the reason.
    const qint64 at = file.pos();
    if (FileWrite::All(file, data, size))
        return size;
    const qint64 done = file.pos() - at;
    return done > 0 ? done : -1;
}

void ZipEntryWriter::SetThreadStarter(ThreadStarter starter)
{
    Starter() = std::move(starter);
}

void ZipEntryWriter::SetDeflater(Deflater deflater)
{
    DeflaterInUse() = deflater;
}

qint64 ZipEntryWriter::SliceSize()
{
    return kSlice;
}

bool ZipEntryWriter::InflatesBySlices(const char* stream, qint64 streamSize, const std::vector<qint64>& slices,
                                      qint64 size, quint32 crc)
{
    const qint64 count = qint64(slices.size());
    if (count != std::max<qint64>(1, (size + kSlice - 1) / kSlice))
        return false;
    std::vector<qint64> starts(size_t(count) + 1, 0);
    for (qint64 i = 0; i < count; ++i)
        starts[size_t(i) + 1] = starts[size_t(i)] + slices[size_t(i)];
    if (starts.back() != streamSize)
        return false;
    std::vector<quint32> crcs(size_t(count), 0);
    const bool inflated = RunOnCores(count, [&](qint64 i) {
        const size_t length = size_t(std::min(kSlice, size - i * kSlice));
        const char* out = nullptr;
        if (!InflateSliceAlone(stream + starts[size_t(i)], size_t(slices[size_t(i)]), i + 1 == count, length, &out))
            return false;
        crcs[size_t(i)] = quint32(libdeflate_crc32(0, out, length));
        return true;
    });
    if (!inflated)
        return false;
    return CombinedCrc(crcs, size) == crc;
}

bool ZipEntryWriter::RunOnCores(qint64 count, const std::function<bool(qint64 index)>& work, int threads) noexcept
{
    try {
        std::atomic<qint64> next { 0 };
        std::atomic<bool> failed { false };
        const std::function<void()> share = [&] {
            try {
                for (qint64 i = next++; i < count && !failed; i = next++)
                    if (!work(i))
                        failed = true;
            } catch (...) {
                failed = true;
            }
        };
        const qint64 helpers = std::min<qint64>(count, threads > 0 ? threads : Cores()) - 1;
        std::vector<std::thread> pool;
        pool.reserve(size_t(std::max<qint64>(0, helpers))); // no reallocation below, where a thread runs
        for (qint64 t = 0; t < helpers; ++t) {
            try {
                pool.push_back(StartThread(share));
            } catch (...) {
                break; // the threads started and this one share the work
            }
        }
        share();
        for (std::thread& t : pool) {
            if (t.joinable())
                t.join();
        }
        return !failed;
    } catch (...) {
        return false;
    }
}

ZipEntryWriter::ZipEntryWriter(const QString& p)
    : path(p)
    , file(p)
    , device(file)
{
}

ZipEntryWriter::~ZipEntryWriter()
{
    if (zip && zip->isOpen())
        zip->close();
    device.close();
    file.close();
}

bool ZipEntryWriter::Fail(const QString& text)
{
    // The file system's reason (a full disk) when a write to the file failed.
    if (error.isEmpty())
        error = file.error() == QFileDevice::NoError || text.contains(file.errorString())
            ? text
            : text + QStringLiteral(" : ") + file.errorString();
    return false;
}

bool ZipEntryWriter::Open()
{
    return Start(QIODevice::WriteOnly | QIODevice::Truncate, QuaZip::mdCreate, QStringLiteral("create"));
}

bool ZipEntryWriter::OpenToAdd()
{
    return Start(QIODevice::ReadWrite, QuaZip::mdAdd, QStringLiteral("open"));
}

bool ZipEntryWriter::Start(QIODevice::OpenMode fileMode, int zipMode, const QString& verb)
{
    if (!file.open(fileMode | QIODevice::Unbuffered) || !device.open(fileMode | QIODevice::Unbuffered))
        return Fail(QStringLiteral("Unable to %1 the archive %2 : %3").arg(verb, path, file.errorString()));
    zip = std::make_unique<QuaZip>(&device);
    zip->setAutoClose(false);
    zip->setOsCode(ZipFormat::kMadeOnUnix);
    if (!zip->open(QuaZip::Mode(zipMode)))
        return Fail(QStringLiteral("Unable to %1 the archive %2 (zip error %3)").arg(verb, path).arg(zip->getZipError()));
    return true;
}

bool ZipEntryWriter::Deflate(const char* data, qint64 size, Deflated& out, bool onCallingThreadOnly)
{
    // A short entry under zlib goes through QuaZip's own deflate, as it
    // always did.
    const Deflater deflater = DeflaterInUse();
    out = Deflated();
    if (deflater == Deflater::Zlib && size <= kSlice)
        return false;
    if (!DeflateSlices(deflater, data, size, out.slices, out.crc, onCallingThreadOnly ? 1 : 0)) {
        out = Deflated();
        return false;
    }
    out.size = size;
    out.independent = deflater == Deflater::Libdeflate;
    return true;
}

bool ZipEntryWriter::Add(const QString& name, const char* data, qint64 size, quint32* crcOut)
{
    if (!zip || !zip->isOpen() || !error.isEmpty())
        return Fail(QStringLiteral("Unable to add %1 : the archive %2 is not open").arg(name, path));
    // The entry is deflated here (a large one on several cores) and stored as
    // it comes out; should that fail (no memory for the deflated copy), zlib
    // deflates it as it goes into the file.
    Deflated deflated;
    if (Deflate(data, size, deflated, false)) {
        if (!AddDeflated(name, deflated))
            return false;
        if (crcOut)
            *crcOut = deflated.crc;
        return true;
    }
    QuaZipFile entry(zip.get());
    QuaZipNewInfo info(name);
    info.dateTime = QDateTime::currentDateTime();
    info.externalAttr = Attributes(name);
    const qint64 offset = file.pos();
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION, false))
        return Fail(QStringLiteral("Unable to add %1 to %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
    const bool written = entry.write(data, size) == size;
    entry.close();
    if (!written || entry.getZipError() != ZIP_OK)
        return Fail(QStringLiteral("Unable to write %1 into %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
    const quint32 crc = quint32(libdeflate_crc32(0, data, size_t(size)));
    if (crcOut)
        *crcOut = crc;
    Keep(name, Z_DEFLATED, crc, size, -1, offset);
    ++count;
    return true;
}

bool ZipEntryWriter::AddDeflated(const QString& name, const Deflated& deflated)
{
    if (!zip || !zip->isOpen() || !error.isEmpty())
        return Fail(QStringLiteral("Unable to add %1 : the archive %2 is not open").arg(name, path));
    QuaZipFile entry(zip.get());
    QuaZipNewInfo info(name);
    info.dateTime = QDateTime::currentDateTime();
    info.externalAttr = Attributes(name);
    info.uncompressedSize = ulong(deflated.size);
    const qint64 offset = file.pos();
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, deflated.crc, Z_DEFLATED, Z_DEFAULT_COMPRESSION, true))
        return Fail(QStringLiteral("Unable to add %1 to %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
    bool written = true;
    qint64 compressedSize = 0;
    std::vector<qint64> slices;
    for (const QByteArray& slice : deflated.slices) {
        written = written && entry.write(slice) == slice.size();
        compressedSize += slice.size();
        if (deflated.independent)
            slices.push_back(slice.size());
    }
    entry.close();
    if (!written || entry.getZipError() != ZIP_OK)
        return Fail(QStringLiteral("Unable to write %1 into %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
    Keep(name, Z_DEFLATED, deflated.crc, deflated.size, compressedSize, offset, std::move(slices));
    ++count;
    return true;
}

bool ZipEntryWriter::AddRaw(const QString& name, const QByteArray& compressed, quint32 crc, qint64 uncompressedSize,
                            int method, const QDateTime& time)
{
    if (!zip || !zip->isOpen() || !error.isEmpty())
        return Fail(QStringLiteral("Unable to add %1 : the archive %2 is not open").arg(name, path));
    QuaZipFile entry(zip.get());
    QuaZipNewInfo info(name);
    info.dateTime = time;
    info.externalAttr = Attributes(name);
    info.uncompressedSize = ulong(uncompressedSize);
    const qint64 offset = file.pos();
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, crc, method, Z_DEFAULT_COMPRESSION, true))
        return Fail(QStringLiteral("Unable to add %1 to %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
    const bool written = entry.write(compressed) == compressed.size();
    entry.close();
    if (!written || entry.getZipError() != ZIP_OK)
        return Fail(QStringLiteral("Unable to write %1 into %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
    Keep(name, method, crc, uncompressedSize, compressed.size(), offset);
    ++count;
    return true;
}

bool ZipEntryWriter::AddEntriesOf(ZipSource& source)
{
    if (!zip || !zip->isOpen())
        return Fail(QStringLiteral("Unable to copy entries into the archive %1 : it is not open").arg(path));
    // Each name goes as it is stored, never decoded and encoded again (a
    // name another system wrote would change, and two such names could
    // become one): Latin-1 gives QuaZip every byte back. Each entry keeps
    // its UTF-8 flag, which QuaZip would otherwise set for a whole archive.
    QTextCodec* const codec = zip->getFileNameCodec();
    zip->setFileNameCodec(QTextCodec::codecForName("ISO-8859-1"));
    const auto restore = qScopeGuard([this, codec] {
        zip->setFileNameCodec(codec);
        if (!zip->isUtf8Enabled())
            zipClearFlags(zip->getZipFile(), ZIP_ENCODING_UTF8);
    });
    for (const ZipSource::Entry& e : source.Entries()) {
        if (!zip->isOpen() || !error.isEmpty())
            return Fail(QStringLiteral("Unable to add %1 : the archive %2 is not open").arg(e.name, path));
        if (e.flags & ZipFormat::kUtf8Flag)
            zipSetFlags(zip->getZipFile(), ZIP_ENCODING_UTF8);
        else
            zipClearFlags(zip->getZipFile(), ZIP_ENCODING_UTF8);
        const QString asStored = QString::fromLatin1(e.rawName);
        QuaZipFile entry(zip.get());
        QuaZipNewInfo info(asStored);
        info.dateTime = e.Time();
        info.externalAttr = Attributes(asStored);
        info.uncompressedSize = ulong(e.size);
        const qint64 offset = file.pos();
        if (!entry.open(QIODevice::WriteOnly, info, nullptr, e.crc, e.method, Z_DEFAULT_COMPRESSION, true))
            return Fail(QStringLiteral("Unable to add %1 to %2 (zip error %3)").arg(e.name, path).arg(entry.getZipError()));
        bool written = true;
        const bool read = source.Read(e, [&](const char* data, qint64 size) {
            written = entry.write(data, size) == size;
            return written;
        });
        entry.close();
        if (!written || entry.getZipError() != ZIP_OK)
            return Fail(QStringLiteral("Unable to write %1 into %2 (zip error %3)").arg(e.name, path).arg(entry.getZipError()));
        // The entry written is dropped with the archive.
        if (!read)
            return Fail(QStringLiteral("Unable to copy %1 into %2 : %3").arg(e.name, path, source.Error()));
        Keep(asStored, e.method, e.crc, e.size, e.compressedSize, offset);
        stored.back().flags |= e.flags & ZipFormat::kUtf8Flag;
        ++count;
    }
    return true;
}

void ZipEntryWriter::Keep(const QString& name, int method, quint32 crc, qint64 size, qint64 compressedSize,
                          qint64 offset, std::vector<qint64> slices)
{
    Stored entry;
    // As QuaZip writes them: the name in the archive's file name encoding
    // (UTF-8 names are never turned on, but for copied entries that carry
    // the flag), and no flag but the data descriptor's, which it writes
    // unless told not to (every entry is opened at the default level, which
    // adds no flag).
    entry.name = zip->getFileNameCodec()->fromUnicode(name);
    entry.flags = zip->isDataDescriptorWritingEnabled() || file.isSequential() ? ZipFormat::kDescriptorFlag : 0;
    entry.method = quint16(method);
    entry.attributes = Attributes(name);
    entry.crc = crc;
    entry.size = size;
    entry.compressedSize = compressedSize;
    entry.offset = offset;
    entry.end = file.pos();
    entry.slices = std::move(slices);
    stored.push_back(std::move(entry));
}

bool ZipEntryWriter::Close()
{
    if (!zip || !zip->isOpen())
        return Fail(QStringLiteral("Unable to close the archive %1 : it is not open").arg(path));
    zip->close();
    const int zipError = zip->getZipError();
    // Before the file closes, which forgets why its last write failed.
    if (zipError != ZIP_OK)
        Fail(QStringLiteral("Unable to close the archive %1 (zip error %2)").arg(path).arg(zipError));
    device.close();
    file.close();
    if (zipError != ZIP_OK)
        return false;
    if (file.error() != QFileDevice::NoError)
        return Fail(QStringLiteral("Unable to close the archive %1 : %2").arg(path, file.errorString()));
    return error.isEmpty();
}

quint32 ZipEntryWriter::Attributes(const QString& name)
{
    return name.endsWith(QLatin1Char('/')) ? 040755u << 16 | 0x10 : 0100644u << 16;
}

bool ZipEntryWriter::MarkModes(const QString& path, QString* why)
{
    ZipSource source(path);
    if (!source.Open()) {
        *why = QStringLiteral("Unable to read the archive %1 : %2").arg(path, source.Error());
        return false;
    }
    QFile file(path);
    const qint64 at = source.DirectoryOffset();
    QByteArray directory;
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !file.seek(at)
        || (directory = file.read(source.DirectorySize())).size() != source.DirectorySize()) {
        *why = QStringLiteral("Unable to read the archive %1 : %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray before = directory;
    for (const ZipSource::Entry& e : source.Entries()) {
        const int record = int(e.record - at);
        directory[record + 5] = char(ZipFormat::kMadeOnUnix);
        qToLittleEndian<quint32>(Attributes(e.name), directory.data() + record + 38);
    }
    if (directory == before)
        return true;
    QString reason;
    if (!file.seek(at) || !FileWrite::All(file, directory, &reason)) {
        *why = QStringLiteral("Unable to write the archive %1 : %2").arg(path, reason.isEmpty() ? file.errorString() : reason);
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        *why = QStringLiteral("Unable to write the archive %1 : %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
