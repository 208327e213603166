/*
 * Checks zip entry data and reconciles zip64 fields for the archive readers. Small entries are
 * inflated whole by a libdeflate decompressor that each thread keeps for itself; large ones are
 * read from the file in steps and inflated by zlib, so they are never held whole. Widen and
 * TakeZip64Numbers replace header fields that hold all bits set with their zip64 values. Every
 * check demands the exact size, CRC-32 and compressed length, so trailing or missing bytes count
 * as damage.
 */
#include "core/ZipFormat.h"

#include <QFile>
#include <QScopeGuard>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
// What zlib inflates into at a time.
const qint64 kInflated = 1024 * 1024;

// Lets unique_ptr free the decompressor through libdeflate.
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
} // namespace

libdeflate_decompressor* ZipFormat::ThreadDecompressor()
{
    // Each thread gets its own decompressor, freed when the thread ends; a failed allocation stays
    // null and is retried on the next call.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor;
    if (!decompressor)
        decompressor.reset(libdeflate_alloc_decompressor());
    return decompressor.get();
}

bool ZipFormat::Widen(const char* extra, qint64 length, std::initializer_list<quint64*> values, Extra kind)
{
    // Bytes the zip64 field must hold: 8 for each value with all bits set. For example, sizes both
    // at 0xFFFFFFFF give 16, so Zip64Only needs length 20.
    qint64 wide = 0;
    for (const quint64* v : values)
        wide += *v == kAllOnes32 ? 8 : 0;
    if (kind == Extra::Zip64Only && length > 0
        && (wide == 0 || length != 4 + wide || le16(extra) != kZip64Tag || le16(extra + 2) != wide))
        return false;
    // Each extra field is a tag, a size, then that many bytes; other tags are skipped, and only
    // the first zip64 field is used.
    for (qint64 at = 0; at + 4 <= length;) {
        const qint64 size = le16(extra + at + 2);
        if (le16(extra + at) != kZip64Tag) {
            at += 4 + size;
            continue;
        }
        const char* p = extra + at + 4;
        // Clamped to the extra area, so a size field that claims too much cannot read past length.
        const char* const end = p + std::min(size, length - at - 4);
        for (quint64* v : values) {
            if (*v != kAllOnes32)
                continue;
            if (end - p < 8)
                return false;
            *v = le64(p);
            p += 8;
        }
        return true;
    }
    // No zip64 field: the values stay as they are, even when all bits are set.
    return true;
}

bool ZipFormat::TakeZip64Numbers(const char* zip64, quint64& onDisk, quint64& count, quint64& size, quint64& offset)
{
    // For example, an end record count of 3 fits a zip64 count of 3, and so does 0xFFFF; a count
    // of 2 does not.
    const auto fits = [](quint64 narrow, quint64 wide, quint64 full) { return narrow == wide || narrow == full; };
    if (!fits(onDisk, le64(zip64 + 24), kAllOnes16) || !fits(count, le64(zip64 + 32), kAllOnes16)
        || !fits(size, le64(zip64 + 40), kAllOnes32) || !fits(offset, le64(zip64 + 48), kAllOnes32))
        return false;
    onDisk = le64(zip64 + 24);
    count = le64(zip64 + 32);
    size = le64(zip64 + 40);
    offset = le64(zip64 + 48);
    return true;
}

bool ZipFormat::InflatesWhole(const char* data, qint64 compressedSize, int method, qint64 size, quint32 crc,
                              std::vector<char>& out)
{
    if (method == 0)
        return compressedSize == size && quint32(libdeflate_crc32(0, data, size_t(size))) == crc;
    libdeflate_decompressor* const decompressor = ThreadDecompressor();
    if (method != Z_DEFLATED || !decompressor)
        return false;
    // At least one byte, so data() points into storage even for an empty entry.
    out.resize(size_t(std::max<qint64>(size, 1)));
    // The output has room for size bytes only: a stream that would make more
    // fails there.
    size_t used = 0;
    size_t made = 0;
    // Trailing input (used short) or short output (made short) fails, just as a wrong checksum
    // does.
    return libdeflate_deflate_decompress_ex(decompressor, data, size_t(compressedSize), out.data(), size_t(size),
                                            &used, &made)
        == LIBDEFLATE_SUCCESS
        && used == size_t(compressedSize) && made == size_t(size)
        && quint32(libdeflate_crc32(0, out.data(), made)) == crc;
}

ZipFormat::StepCheck ZipFormat::CheckInSteps(QFile& file, qint64 compressedSize, int method, qint64 size,
                                             quint32 crc, qint64 step,
                                             const std::function<bool(const char*, qint64)>& sink, qint64* madeOut)
{
    std::vector<char> in(size_t(std::max<qint64>(1, std::min(step, compressedSize))));
    std::vector<char> out(size_t(method == 0 ? 0 : kInflated));
    z_stream zs {};
    // Negative window bits: raw deflate with no zlib header, as zip entries hold it.
    if (method != 0 && inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return StepCheck::Damaged;
    quint32 sum = 0;
    qint64 made = 0;
    // Frees the zlib state and reports made on every return, the early ones too.
    const auto done = qScopeGuard([&] {
        if (method != 0)
            inflateEnd(&zs);
        if (madeOut)
            *madeOut = made;
    });
    int rc = Z_OK;
    for (qint64 left = compressedSize; left > 0;) {
        const qint64 n = std::min<qint64>(left, qint64(in.size()));
        if (file.read(in.data(), n) != n || rc == Z_STREAM_END)
            return StepCheck::Damaged;
        left -= n;
        if (method == 0) {
            sum = quint32(libdeflate_crc32(sum, in.data(), size_t(n)));
            made += n;
        } else {
            zs.next_in = reinterpret_cast<Bytef*>(in.data());
            zs.avail_in = uInt(n);
            do {
                // Room for one byte past size at most: the byte that shows
                // the data make more than they claim.
                const uInt room = uInt(size - made < qint64(out.size()) ? size - made + 1 : qint64(out.size()));
                zs.next_out = reinterpret_cast<Bytef*>(out.data());
                zs.avail_out = room;
                rc = inflate(&zs, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                    return StepCheck::Damaged;
                const size_t got = room - zs.avail_out;
                sum = quint32(libdeflate_crc32(sum, out.data(), got));
                made += qint64(got);
                if (made > size)
                    return StepCheck::Damaged;
            } while (rc != Z_STREAM_END && zs.avail_out == 0);
        }
        // The stream ending before all compressed bytes are used is damage as well.
        if (made > size || (rc == Z_STREAM_END && (zs.avail_in > 0 || left > 0)))
            return StepCheck::Damaged;
        // The sink gets the step's compressed bytes, only after they have passed these checks.
        if (sink && !sink(in.data(), n))
            return StepCheck::Stopped;
    }
    return (method == 0 || rc == Z_STREAM_END) && made == size && sum == crc ? StepCheck::Sound : StepCheck::Damaged;
}
