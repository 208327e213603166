#pragma once

#include <QtGlobal>

#include <functional>
#include <initializer_list>
#include <vector>

class QFile;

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
// A field with all bits set: its value stands in the zip64 field or record.
const quint16 kAllOnes16 = 0xFFFF;
const quint32 kAllOnes32 = 0xFFFFFFFFu;
// "Version made by": its high byte names the system whose attributes the
// entry carries (3, Unix: its mode in the high half of the attributes,
// which Info-ZIP's unzip applies).
const uchar kMadeOnUnix = 3;
// The flags of a header: encrypted data, a data descriptor after the data
// (the local header may then leave its checksum and sizes at zero), a name
// in UTF-8.
const quint16 kEncryptedFlag = 0x0001;
const quint16 kDescriptorFlag = 0x0008;
const quint16 kUtf8Flag = 0x0800;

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

// The values of a header that do not fit their field (all bits set), taken
// in order from the zip64 field among its extra fields; without one they
// stand as they are. False when that field is too short for them. With
// Extra::Zip64Only (the read-back of what this program wrote, which writes
// no other extra field and a zip64 one only for such values), also false
// unless the extra fields are that one field holding just those values.
enum class Extra { Any, Zip64Only };
bool Widen(const char* extra, qint64 length, std::initializer_list<quint64*> values, Extra kind = Extra::Any);

// The end record's four numbers (entries on this disk, entries, directory
// size and offset) taken from the zip64 end record at zip64: false when one
// of the end record's own is neither the zip64 one nor all bits set.
bool TakeZip64Numbers(const char* zip64, quint64& onDisk, quint64& count, quint64& size, quint64& offset);

// An entry's data held whole, stored (method 0) or deflated (8): true when
// they make size bytes of that CRC-32, a deflate stream using its
// compressedSize bytes exactly. The inflated bytes go to out.
bool InflatesWhole(const char* data, qint64 compressedSize, int method, qint64 size, quint32 crc,
                   std::vector<char>& out);

// An entry's data read from file's position in steps of at most step bytes,
// never held whole: stored (method 0) or deflated (8), it must make size
// bytes of that CRC-32, a deflate stream using its compressedSize bytes
// exactly. Each step is handed to sink (when given) as it is read. Inflating
// stops as soon as the data pass size, however much a step would make (a
// few MB of deflated zeros make GB). made, when given, receives the bytes
// the data made before the check ended.
enum class StepCheck { Sound, Damaged, Stopped };
StepCheck CheckInSteps(QFile& file, qint64 compressedSize, int method, qint64 size, quint32 crc, qint64 step,
                       const std::function<bool(const char* data, qint64 size)>& sink = nullptr,
                       qint64* made = nullptr);

} // namespace ZipFormat
