#include "core/FileWrite.h"

#include "core/PelTraceMgrDispatcher.h"

#include <QFileDevice>

bool FileWrite::All(QFileDevice& file, const char* data, qint64 size, QString* why)
{
    // Checked in every build: a buffered file would report success here and
    // fail later, at its flush, without the reason.
    if (!(file.openMode() & QIODevice::Unbuffered)) {
        if (why)
            *why = file.isOpen() ? QStringLiteral("%1 is not open for unbuffered writing").arg(file.fileName())
                                 : QStringLiteral("%1 is not open").arg(file.fileName());
        return false;
    }
    qint64 done = 0;
    for (qint64 n = 0; done < size && (n = file.write(data + done, size - done)) > 0;)
        done += n;
    if (done == size)
        return true;
    if (why)
        *why = file.errorString();
    return false;
}

FileWrite::Blocks::Blocks(QFileDevice& target, qint64 size)
    : file(target)
    , blockSize(size)
{
}

FileWrite::Blocks::~Blocks()
{
    const qint64 left = pending.size();
    // Nobody is left to hear of a failure here.
    if (left > 0 && !Flush())
        PelTraceMgrDispatcher::Instance()->Trace(
            PelTraceMgrLevel::Error, QStringLiteral("FileWrite"),
            QStringLiteral("%1 bytes gathered for %2 could not be written: %3").arg(left).arg(file.fileName(), error));
}

bool FileWrite::Blocks::Add(const char* data, qint64 size)
{
    if (Failed())
        return false;
    if (pending.size() + size > blockSize) {
        if (!Flush())
            return false;
        // What fills a block by itself goes straight to the file.
        if (size >= blockSize)
            return Write(data, size);
    }
    if (pending.capacity() < blockSize)
        pending.reserve(int(blockSize));
    pending.append(data, int(size));
    return true;
}

bool FileWrite::Blocks::Flush()
{
    if (Failed())
        return false;
    const bool written = Write(pending.constData(), pending.size());
    pending.resize(0);
    return written;
}

bool FileWrite::Blocks::Write(const char* data, qint64 size)
{
    if (size == 0 || All(file, data, size, &error))
        return true;
    if (error.isEmpty())
        error = QStringLiteral("unable to write %1").arg(file.fileName());
    return false;
}
