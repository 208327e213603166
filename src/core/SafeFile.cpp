#include "core/SafeFile.h"

#include <QSaveFile>

SafeFile::Result SafeFile::Write(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return Result::OpenFailed;
    }
    // A short write (disk full, size limit) sets no error of its own, and
    // commit() does not notice when flushing the buffered bytes fails: without
    // these checks the truncated file would replace the old one.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        const QString reason = f.errorString();
        f.cancelWriting();
        f.commit();
        if (error)
            *error = reason;
        return Result::WriteFailed;
    }
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return Result::WriteFailed;
    }
    return Result::Ok;
}
