#include "core/ZipEntryWriter.h"

#include <QDateTime>
#include <QThread>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Small enough that the slices spread evenly over the cores; each one costs
// a few bytes of compression only.
const qint64 kSlice = 256 * 1024;
const qint64 kWindow = 32768;

ZipEntryWriter::ThreadStarter& Starter()
{
    static ZipEntryWriter::ThreadStarter starter;
    return starter;
}

std::thread StartThread(const std::function<void()>& work)
{
    const ZipEntryWriter::ThreadStarter& starter = Starter();
    return starter ? starter(work) : std::thread(work);
}

// One slice of the entry deflated at the default level into a raw stream
// that ends on a byte boundary (the last one ends the stream), primed with
// the 32 KiB before it: the slices joined in order are one deflate stream.
bool DeflateSlice(const char* data, qint64 begin, qint64 length, bool last, std::vector<Bytef>& scratch,
                  QByteArray& out)
{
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

// Deflates data slice by slice on the calling thread and up to one helper
// thread per core less one. A helper that cannot be started leaves its
// slices to the others, the calling thread among them, so the result is the
// same. False (and nothing thrown) when a slice could not be deflated.
bool DeflateSlices(const char* data, qint64 size, std::vector<QByteArray>& slices, quint32& crc) noexcept
{
    try {
        const qint64 count = (size + kSlice - 1) / kSlice;
        slices.assign(size_t(count), QByteArray());
        std::vector<quint32> crcs(size_t(count), 0);
        std::atomic<qint64> next { 0 };
        std::atomic<bool> failed { false };
        const std::function<void()> work = [&] {
            try {
                std::vector<Bytef> scratch;
                for (qint64 i = next++; i < count && !failed; i = next++) {
                    const qint64 begin = i * kSlice;
                    const qint64 length = std::min(kSlice, size - begin);
                    if (!DeflateSlice(data, begin, length, i + 1 == count, scratch, slices[size_t(i)]))
                        failed = true;
                    crcs[size_t(i)] = quint32(crc32_z(0, reinterpret_cast<const Bytef*>(data + begin), z_size_t(length)));
                }
            } catch (...) {
                failed = true;
            }
        };
        const qint64 helpers = std::min<qint64>(count, std::max(1, QThread::idealThreadCount())) - 1;
        std::vector<std::thread> pool;
        pool.reserve(size_t(helpers)); // no reallocation below, where a thread runs
        for (qint64 t = 0; t < helpers; ++t) {
            try {
                pool.push_back(StartThread(work));
            } catch (...) {
                break; // the threads started and this one share the slices
            }
        }
        work();
        for (std::thread& t : pool) {
            if (t.joinable())
                t.join();
        }
        if (failed)
            return false;
        crc = crcs[0];
        for (qint64 i = 1; i < count; ++i)
            crc = quint32(crc32_combine(crc, crcs[size_t(i)], z_off_t(std::min(kSlice, size - i * kSlice))));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

qint64 ZipEntryWriter::File::writeData(const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = QFile::writeData(data + done, size - done);
        if (n <= 0)
            return done > 0 ? done : n;
        done += n;
    }
    return done;
}

void ZipEntryWriter::SetThreadStarter(ThreadStarter starter)
{
    Starter() = std::move(starter);
}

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
    if (!file.open(fileMode | QIODevice::Unbuffered))
        return Fail(QStringLiteral("Unable to %1 the archive %2 : %3").arg(verb, path, file.errorString()));
    zip = std::make_unique<QuaZip>(&file);
    zip->setAutoClose(false);
    if (!zip->open(QuaZip::Mode(zipMode)))
        return Fail(QStringLiteral("Unable to %1 the archive %2 (zip error %3)").arg(verb, path).arg(zip->getZipError()));
    return true;
}

bool ZipEntryWriter::Add(const QString& name, const char* data, qint64 size)
{
    if (!zip || !zip->isOpen() || !error.isEmpty())
        return Fail(QStringLiteral("Unable to add %1 : the archive %2 is not open").arg(name, path));
    QuaZipFile entry(zip.get());
    QuaZipNewInfo info(name);
    info.dateTime = QDateTime::currentDateTime();
    // A large entry is deflated on several cores and stored as it comes out;
    // should that fail, it is deflated here in one stream.
    std::vector<QByteArray> slices;
    quint32 crc = 0;
    const bool raw = size > kSlice && DeflateSlices(data, size, slices, crc);
    if (raw)
        info.uncompressedSize = ulong(size);
    else
        slices.clear();
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, crc, Z_DEFLATED, Z_DEFAULT_COMPRESSION, raw))
        return Fail(QStringLiteral("Unable to add %1 to %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
    bool written = true;
    if (raw) {
        for (const QByteArray& slice : slices)
            written = written && entry.write(slice) == slice.size();
    } else {
        written = entry.write(data, size) == size;
    }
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
    // Before the file closes, which forgets why its last write failed.
    if (zipError != ZIP_OK)
        Fail(QStringLiteral("Unable to close the archive %1 (zip error %2)").arg(path).arg(zipError));
    file.close();
    if (zipError != ZIP_OK)
        return false;
    if (file.error() != QFileDevice::NoError)
        return Fail(QStringLiteral("Unable to close the archive %1 : %2").arg(path, file.errorString()));
    return error.isEmpty();
}
