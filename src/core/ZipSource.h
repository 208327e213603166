#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// An existing zip archive read as it is stored: to list its entries, or to
// copy them into another archive without deflating them again. Nothing is
// sized by what the archive claims before that claim is compared with the
// file: the central directory is read only where it ends right before its
// end record, and each entry must lie, with its local header, before the
// directory and clear of every other entry. An entry's data are read in
// steps of a few MiB and inflated as they go, so that its size and CRC-32
// are checked without holding it whole. A name that no sound archive holds
// (empty, or with a NUL byte) is refused.
class ZipSource {
public:
    // An entry as its central directory record describes it.
    struct Entry {
        QByteArray rawName; // as stored
        QString name;       // decoded as QuaZip decodes it
        quint16 madeBy = 0;
        quint16 flags = 0;
        quint16 method = 0;
        quint32 dosTime = 0; // MS-DOS time in the low half, date in the high one
        quint32 crc = 0;
        qint64 compressedSize = 0;
        qint64 size = 0;
        qint64 localOffset = 0;
        quint32 attributes = 0; // external
        qint64 record = 0;      // where its central directory record lies
        // Where the next entry's local header, or the directory, begins:
        // its own local header and data end there at the latest.
        qint64 end = 0;
        // The time stored, its fields as they stand (no time zone applied,
        // so that writing it again stores the same fields).
        QDateTime Time() const;
    };

    explicit ZipSource(const QString& path);

    // Reads the end record and the central directory. False with the reason
    // in Error().
    bool Open();
    const std::vector<Entry>& Entries() const { return entries; }
    QStringList Names() const;
    qint64 DirectoryOffset() const { return directoryOffset; }
    qint64 DirectorySize() const { return directorySize; }

    // Reads the entry's data as stored, step by step, each step handed to
    // sink (when given) as it is read; true when its local header agrees
    // with its record and its data inflate to its size and CRC-32. False when
    // the entry is damaged (Error() says how) or when sink said false
    // (Error() then empty). A caller that copies must drop the copy unless
    // this returns true.
    using Sink = std::function<bool(const char* data, qint64 size)>;
    bool Read(const Entry& entry, const Sink& sink = {});
    // Every entry read through.
    bool Check();
    // Every entry's local header agrees with its record and its data lie
    // before the directory; nothing of the data is read.
    bool Reachable();

    // Why the archive is refused, in the operator's words ("the entry ...
    // claims more bytes than the archive holds"); empty when it is not.
    QString Error() const { return error; }

private:
    bool Damaged(const QString& text);
    bool EntryDamaged(const Entry& entry, const QString& text);
    // Where the entry's data begin, once its local header agrees with its
    // record and its data lie before the directory.
    bool Locate(const Entry& entry, qint64* data);

    QString path;
    QFile file;
    qint64 fileSize = 0;
    qint64 directoryOffset = 0;
    qint64 directorySize = 0;
    std::vector<Entry> entries;
    QString error;
};
