#pragma once

#include <QByteArray>
#include <QtGlobal>

// Where the headers of an archive lie, for tests that damage one field of
// them: the offset in the file of an entry's local header, data descriptor
// or central directory record, or of the end record. For an archive as the
// program writes them: no comment, every entry with its data descriptor.
namespace ZipHeaders {

enum class Part { Local, Descriptor, Central, End };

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

} // namespace ZipHeaders
