#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <zlib.h>

#include <algorithm>

// Where the headers of an archive lie, for tests that damage one field of
// them: the offset in the file of an entry's local header, data descriptor
// or central directory record, or of the end record, or of the zip64 end
// record and its locator that precede it in an archive of more than 65535
// entries. For an archive as the program writes them: no comment, every
// entry with its data descriptor. And archives built field by field, as
// other writers make them (Build).
namespace ZipHeaders {

enum class Part { Local, Descriptor, Central, End, Zip64End, Zip64Locator };

inline quint32 Le(const QByteArray& bytes, qint64 at, int size)
{
    quint32 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | uchar(bytes.at(int(at) + i));
    return v;
}

// -1 when the archive is not laid out so.
inline qint64 Offset(const QByteArray& archive, Part part, int entry)
{
    const qint64 end = archive.size() - 22;
    if (end < 0 || Le(archive, end, 4) != 0x06054b50)
        return -1;
    if (part == Part::End)
        return end;
    if (part == Part::Zip64End || part == Part::Zip64Locator) {
        const qint64 locator = end - 20;
        if (locator - 56 < 0 || Le(archive, locator, 4) != 0x07064b50 || Le(archive, locator - 56, 4) != 0x06064b50)
            return -1;
        return part == Part::Zip64Locator ? locator : locator - 56;
    }
    qint64 central = Le(archive, end + 16, 4);
    for (int i = 0; i < entry && central + 46 <= end; ++i)
        central += 46 + Le(archive, central + 28, 2) + Le(archive, central + 30, 2) + Le(archive, central + 32, 2);
    if (central + 46 > end || Le(archive, central, 4) != 0x02014b50)
        return -1;
    if (part == Part::Central)
        return central;
    const qint64 local = Le(archive, central + 42, 4);
    if (part == Part::Local)
        return local;
    return local + 30 + Le(archive, local + 26, 2) + Le(archive, local + 28, 2) + Le(archive, central + 20, 4);
}

// The entries whose central directory record is not that of a file that
// anyone may read once unzip has extracted it: made on Unix, mode rw-r--r--,
// or rwxr-xr-x with the MS-DOS folder bit for a folder (a name ending in
// '/'). One line each; empty when every entry is so.
inline QString ModeFaults(const QByteArray& archive)
{
    const qint64 end = Offset(archive, Part::End, 0);
    if (end < 0)
        return QStringLiteral("no end record");
    QString faults;
    int count = 0;
    for (qint64 at = Le(archive, end + 16, 4); at + 46 <= end && Le(archive, at, 4) == 0x02014b50; ++count) {
        const QByteArray name = archive.mid(int(at) + 46, int(Le(archive, at + 28, 2)));
        const quint32 attributes = Le(archive, at + 38, 4);
        const quint32 expected = name.endsWith('/') ? 040755u << 16 | 0x10 : 0100644u << 16;
        const quint32 system = uchar(archive.at(int(at) + 5));
        if (system != 3 || attributes != expected)
            faults += QStringLiteral("%1: made on system %2, mode %3, MS-DOS attributes %4\n")
                          .arg(QString::fromLatin1(name))
                          .arg(system)
                          .arg(attributes >> 16, 0, 8)
                          .arg(attributes & 0xFF, 0, 16);
        at += 46 + Le(archive, at + 28, 2) + Le(archive, at + 30, 2) + Le(archive, at + 32, 2);
    }
    return count > 0 ? faults : QStringLiteral("no entry");
}

// An entry of a built archive, as stored.
struct Entry {
    QByteArray name;   // its bytes, in no encoding in particular
    QByteArray data;   // deflated beforehand when method is 8
    quint16 method = 8;
    quint16 flags = 0; // 0x0800: the name is UTF-8
    quint32 crc = 0;
    quint64 size = 0; // inflated
    int records = 1;  // central directory records pointing at it
};

// plain stored as it stands (method 0).
inline Entry Stored(const QByteArray& name, const QByteArray& plain)
{
    Entry e { name, plain, 0 };
    e.size = quint64(plain.size());
    e.crc = quint32(crc32(0L, reinterpret_cast<const Bytef*>(plain.constData()), uInt(plain.size())));
    return e;
}

// plain deflated in steps of at most step bytes, made by make(offset,
// length) so that it need not be held whole.
template <typename Make>
Entry DeflatedBy(const QByteArray& name, quint64 size, Make make, int step = 1 << 20)
{
    Entry e;
    e.name = name;
    e.size = size;
    e.crc = quint32(crc32(0L, Z_NULL, 0));
    z_stream zs {};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(1 << 16, '\0');
    for (quint64 at = 0;;) {
        const QByteArray in = make(at, int(std::min<quint64>(quint64(step), size - at)));
        at += quint64(in.size());
        e.crc = quint32(crc32(e.crc, reinterpret_cast<const Bytef*>(in.constData()), uInt(in.size())));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        zs.avail_in = uInt(in.size());
        const int flush = at == size ? Z_FINISH : Z_NO_FLUSH;
        int rc = Z_OK;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = uInt(out.size());
            rc = deflate(&zs, flush);
            e.data.append(out.constData(), out.size() - int(zs.avail_out));
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&zs);
    return e;
}

inline Entry Deflated(const QByteArray& name, const QByteArray& plain, quint16 flags = 0)
{
    Entry e = DeflatedBy(name, quint64(plain.size()), [&plain](quint64 at, int n) { return plain.mid(int(at), n); });
    e.flags = flags;
    return e;
}

// size bytes of zeros, deflated a MiB at a time.
inline Entry Zeros(const QByteArray& name, quint64 size)
{
    return DeflatedBy(name, size, [](quint64, int n) { return QByteArray(n, '\0'); });
}

// How Build lays the archive out.
enum Layout {
    Plain = 0,
    // As a writer that streams: every entry flagged 0x08, its local header's
    // checksum and sizes 0, a data descriptor (with its signature) after its
    // data.
    Streamed = 1,
    // The zip64 end record and its locator before the end record, whose
    // entry counts then have all bits set.
    Zip64 = 2,
};

// The entries in order, each with its directory records, then the end
// record(s); every time 2021-10-31 02:30:12, every entry a Unix file
// rw-r--r--.
inline QByteArray Build(const QList<Entry>& entries, int layout = Plain)
{
    QByteArray out;
    const auto put = [&out](quint64 v, int size) {
        for (int i = 0; i < size; ++i)
            out.append(char(v >> (8 * i) & 0xFF));
    };
    const quint32 dosTime = quint32(2 << 11 | 30 << 5 | 6) | quint32((2021 - 1980) << 9 | 10 << 5 | 31) << 16;
    const bool streamed = layout & Streamed;
    QList<quint64> offsets;
    for (const Entry& e : entries) {
        offsets << quint64(out.size());
        put(0x04034b50, 4);
        put(20, 2);
        put(e.flags | (streamed ? 0x08 : 0), 2);
        put(e.method, 2);
        put(dosTime, 4);
        put(streamed ? 0 : e.crc, 4);
        put(streamed ? 0 : quint64(e.data.size()), 4);
        put(streamed ? 0 : e.size, 4);
        put(quint64(e.name.size()), 2);
        put(0, 2);
        out += e.name + e.data;
        if (streamed) {
            put(0x08074b50, 4);
            put(e.crc, 4);
            put(quint64(e.data.size()), 4);
            put(e.size, 4);
        }
    }
    const quint64 directory = quint64(out.size());
    quint64 records = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        for (int r = 0; r < e.records; ++r, ++records) {
            put(0x02014b50, 4);
            put(3 << 8 | 20, 2);
            put(20, 2);
            put(e.flags | (streamed ? 0x08 : 0), 2);
            put(e.method, 2);
            put(dosTime, 4);
            put(e.crc, 4);
            put(quint64(e.data.size()), 4);
            put(e.size, 4);
            put(quint64(e.name.size()), 2);
            put(0, 2);
            put(0, 2);
            put(0, 2);
            put(0, 2);
            put(quint64(0100644) << 16, 4);
            put(offsets[i], 4);
            out += e.name;
        }
    }
    const quint64 directorySize = quint64(out.size()) - directory;
    if (layout & Zip64) {
        const quint64 zip64 = quint64(out.size());
        put(0x06064b50, 4);
        put(56 - 12, 8);
        put(3 << 8 | 45, 2);
        put(45, 2);
        put(0, 4);
        put(0, 4);
        put(records, 8);
        put(records, 8);
        put(directorySize, 8);
        put(directory, 8);
        put(0x07064b50, 4);
        put(0, 4);
        put(zip64, 8);
        put(1, 4);
    }
    put(0x06054b50, 4);
    put(0, 2);
    put(0, 2);
    put(layout & Zip64 ? 0xFFFF : records, 2);
    put(layout & Zip64 ? 0xFFFF : records, 2);
    put(directorySize, 4);
    put(directory, 4);
    put(0, 2);
    return out;
}

} // namespace ZipHeaders
