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

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
} // namespace

libdeflate_decompressor* ZipFormat::ThreadDecompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor;
    if (!decompressor)
        decompressor.reset(libdeflate_alloc_decompressor());
    return decompressor.get();
}

ZipFormat::StepCheck ZipFormat::CheckInSteps(QFile& file, qint64 compressedSize, int method, qint64 size,
                                             quint32 crc, qint64 step,
                                             const std::function<bool(const char*, qint64)>& sink)
{
    std::vector<char> in(size_t(std::max<qint64>(1, std::min(step, compressedSize))));
    std::vector<char> out(size_t(method == 0 ? 0 : kInflated));
    z_stream zs {};
    if (method != 0 && inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return StepCheck::Damaged;
    const auto done = qScopeGuard([&] {
        if (method != 0)
            inflateEnd(&zs);
    });
    quint32 sum = 0;
    qint64 made = 0;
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
                zs.next_out = reinterpret_cast<Bytef*>(out.data());
                zs.avail_out = uInt(out.size());
                rc = inflate(&zs, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                    return StepCheck::Damaged;
                const size_t got = out.size() - zs.avail_out;
                sum = quint32(libdeflate_crc32(sum, out.data(), got));
                made += qint64(got);
            } while (rc != Z_STREAM_END && zs.avail_out == 0);
        }
        if (made > size || (rc == Z_STREAM_END && (zs.avail_in > 0 || left > 0)))
            return StepCheck::Damaged;
        if (sink && !sink(in.data(), n))
            return StepCheck::Stopped;
    }
    return (method == 0 || rc == Z_STREAM_END) && made == size && sum == crc ? StepCheck::Sound : StepCheck::Damaged;
}
