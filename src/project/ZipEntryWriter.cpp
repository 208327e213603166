/*
 * Wraps QuaZip to write entries into an archive file that the writer holds open. Open creates or
 * truncates the file and OpenToAdd appends to an existing archive. Add deflates data from memory,
 * while AddRaw stores data that is already compressed together with its CRC and size. Close
 * finishes the archive. Every failure goes through Fail, which keeps only the first message in
 * error. Once an error is recorded, later Add calls refuse and Close returns false, so a caller
 * can rely on Close's result alone. The destructor closes whatever is still open.
 */
#include "project/ZipEntryWriter.h"

#include <QDateTime>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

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
    // Only the first message is kept, since later failures usually follow from it.
    if (error.isEmpty())
        error = text;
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
    // The QFile is a member that the writer closes itself, so Close can still read file.error()
    // after the zip is closed.
    zip->setAutoClose(false);
    if (!zip->open(QuaZip::Mode(zipMode)))
        return Fail(QStringLiteral("Unable to %1 the archive %2 (zip error %3)").arg(verb, path).arg(zip->getZipError()));
    return true;
}

bool ZipEntryWriter::Add(const QString& name, const char* data, qint64 size)
{
    // Refuses once any error has been recorded, so a half-written archive stays marked as failed.
    if (!zip || !zip->isOpen() || !error.isEmpty())
        return Fail(QStringLiteral("Unable to add %1 : the archive %2 is not open").arg(name, path));
    QuaZipFile entry(zip.get());
    QuaZipNewInfo info(name);
    info.dateTime = QDateTime::currentDateTime();
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION))
        return Fail(QStringLiteral("Unable to add %1 to %2 (zip error %3)").arg(name, path).arg(entry.getZipError()));
    // A short write is a failure just as a zip error is. That error is read after close, when the
    // compressed data is flushed.
    const bool written = entry.write(data, size) == size;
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
    // The final true opens the entry raw: the bytes are stored as they are, so the CRC and
    // uncompressed size must come from the caller.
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
    // Still false when an earlier Add failed, even if closing itself succeeded.
    return error.isEmpty();
}
