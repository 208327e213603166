#include "core/FileWrite.h"

#include <QFileDevice>

bool FileWrite::All(QFileDevice& file, const char* data, qint64 size, QString* why)
{
    // Buffered, the write that fails is the flush's, which keeps no reason.
    Q_ASSERT(file.openMode() & QIODevice::Unbuffered);
    qint64 done = 0;
    for (qint64 n = 0; done < size && (n = file.write(data + done, size - done)) > 0;)
        done += n;
    if (done == size)
        return true;
    if (why)
        *why = file.errorString();
    return false;
}
