#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Where the headers of an archive lie, for tests that damage one field of
// them: the offset in the file of an entry's local header, data descriptor
// or central directory record, or of the end record, or of the zip64 end
// record and its locator that precede it in an archive of more than 65535
// entries. For an archive as the program writes them: no comment, every
// entry with its data descriptor.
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

} // namespace ZipHeaders
