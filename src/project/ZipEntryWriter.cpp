#include "project/ZipEntryWriter.h"

#include <QDateTime>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

const qint64 kSlice = 1 << 20;
const int kWindow = 32768;

// Deflates data into one raw stream at the default level, slice by slice on
// several threads: each slice is primed with the 32 KiB before it and ends
// on a byte boundary, so the slices join into one stream that any reader
// inflates as usual. Empty on failure.
QByteArray DeflateSlices(const char* data, qint64 size)
{
    const qint64 slices = std::max<qint64>(1, (size + kSlice - 1) / kSlice);
    std::vector<QByteArray> out(static_cast<size_t>(slices));
    std::atomic<qint64> next { 0 };
    std::atomic<bool> failed { false };
    const auto work = [&] {
        for (qint64 i = next++; i < slices && !failed; i = next++) {
            const qint64 begin = i * kSlice;
            const qint64 length = std::min(kSlice, size - begin);
            const bool last = i + 1 == slices;
            z_stream zs {};
            if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                failed = true;
                return;
            }
            if (begin > 0) {
                const qint64 from = std::max<qint64>(0, begin - kWindow);
                deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(data + from), uInt(begin - from));
            }
            QByteArray& slice = out[size_t(i)];
            slice.resize(int(deflateBound(&zs, uLong(length)) + 64));
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + begin));
            zs.avail_in = uInt(length);
            zs.next_out = reinterpret_cast<Bytef*>(slice.data());
            zs.avail_out = uInt(slice.size());
            const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
            if (rc != (last ? Z_STREAM_END : Z_OK) || zs.avail_in != 0)
                failed = true;
            slice.resize(int(zs.total_out));
            deflateEnd(&zs);
        }
    };
    const int threads = int(std::min<qint64>(slices, std::max(1u, std::thread::hardware_concurrency())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    if (failed)
        return QByteArray();
    QByteArray joined;
    for (const QByteArray& slice : out)
        joined += slice;
    return joined;
}

} // namespace

ZipEntryWriter::ZipEntryWriter(const QString& p)
    : path(p)
    , file(p)
{
}

ZipEntryWriter::~ZipEntryWriter()
{
    if (zip && zip->isOpen())
        zip->close();
    file.close();
}

bool ZipEntryWriter::Fail(const QString& text)
{
    if (error.isEmpty())
        error = text;
    return false;
}

bool ZipEntryWriter::Open()
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Fail(QStringLiteral("Unable to create the archive %1 : %2").arg(path, file.errorString()));
    zip = std::make_unique<QuaZip>(&file);
    zip->setAutoClose(false);
    if (!zip->open(QuaZip::mdCreate))
        return Fail(QStringLiteral("Unable to create the archive %1 (zip error %2)").arg(path).arg(zip->getZipError()));
    return true;
}

bool ZipEntryWriter::Add(const QString& name, const char* data, qint64 size)
{
    if (!zip || !zip->isOpen() || !error.isEmpty())
        return Fail(QStringLiteral("Unable to add %1 : the archive %2 is not open").arg(name, path));
    QuaZipFile entry(zip.get());
    QuaZipNewInfo info(name);
    info.dateTime = QDateTime::currentDateTime();
    // A large entry is deflated on several cores and stored as it comes out.
    QByteArray deflated;
    if (size > kSlice) {
        deflated = DeflateSlices(data, size);
        if (deflated.isEmpty())
            return Fail(QStringLiteral("Unable to compress %1 for %2").arg(name, path));
        info.uncompressedSize = ulong(size);
    }
    const bool raw = !deflated.isEmpty();
    const quint32 crc = raw ? quint32(crc32_z(0, reinterpret_cast<const Bytef*>(data), z_size_t(size))) : 0;
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, crc, Z_DEFLATED, Z_DEFAULT_COMPRESSION, raw))
        return Fail(QStringLiteral("Unable to add %1 to %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
    const bool written = raw ? entry.write(deflated) == deflated.size() : entry.write(data, size) == size;
    entry.close();
    if (!written || entry.getZipError() != ZIP_OK)
        return Fail(QStringLiteral("Unable to write %1 into %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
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
    info.uncompressedSize = ulong(uncompressedSize);
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, crc, method, Z_DEFAULT_COMPRESSION, true))
        return Fail(QStringLiteral("Unable to add %1 to %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
    const bool written = entry.write(compressed) == compressed.size();
    entry.close();
    if (!written || entry.getZipError() != ZIP_OK)
        return Fail(QStringLiteral("Unable to write %1 into %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
    ++count;
    return true;
}

bool ZipEntryWriter::Close()
{
    if (!zip || !zip->isOpen())
        return Fail(QStringLiteral("Unable to close the archive %1 : it is not open").arg(path));
    zip->close();
    const int zipError = zip->getZipError();
    file.close();
    if (zipError != ZIP_OK)
        return Fail(QStringLiteral("Unable to close the archive %1 (zip error %2)").arg(path).arg(zipError));
    if (file.error() != QFileDevice::NoError)
        return Fail(QStringLiteral("Unable to close the archive %1 : %2").arg(path, file.errorString()));
    return error.isEmpty();
}
