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
    // A short write (disk full, size limit) sets no error of its own: without
    // this check the truncated file would replace the old one. Bytes that fit
    // the write buffer only fail when it is flushed, and commit() does not
    // see that failure: flush here.
    if (f.write(bytes) != bytes.size() || !f.flush())
        f.cancelWriting();
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return Result::WriteFailed;
    }
    return Result::Ok;
}
