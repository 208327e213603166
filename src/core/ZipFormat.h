#pragma once

#include <QtGlobal>

struct libdeflate_decompressor;

// The layout of a zip archive as the program's writers make it and its
// readers check it: each entry's local header (then its name, data and data
// descriptor), the central directory, the zip64 end record and its locator
// when the archive needs them, and the end record. Numbers are stored
// little-endian.
namespace ZipFormat {

const quint32 kLocalSignature = 0x04034b50;
const qint64 kLocalSize = 30;
const quint32 kDescriptorSignature = 0x08074b50;
const qint64 kDescriptorSize = 16;
const quint32 kCentralSignature = 0x02014b50;
const qint64 kCentralSize = 46;
const quint32 kZip64EndSignature = 0x06064b50;
const qint64 kZip64EndSize = 56;
const quint32 kZip64LocatorSignature = 0x07064b50;
const qint64 kZip64LocatorSize = 20;
const quint32 kEndSignature = 0x06054b50;
const qint64 kEndSize = 22;
// A header's zip64 extra field: its tag and size, then what does not fit the
// header's own fields (which then hold all bits set).
const quint16 kZip64Tag = 0x0001;

inline quint16 le16(const char* p)
{
    return quint16(uchar(p[0]) | uchar(p[1]) << 8);
}

inline quint32 le32(const char* p)
{
    return quint32(le16(p)) | quint32(le16(p + 2)) << 16;
}

inline quint64 le64(const char* p)
{
    return quint64(le32(p)) | quint64(le32(p + 4)) << 32;
}

// The calling thread's libdeflate decompressor, made on first use; null when
// it cannot be.
libdeflate_decompressor* ThreadDecompressor();

} // namespace ZipFormat
