#include "core/SafeFile.h"

#include "core/FileSync.h"

#include <QFileInfo>
#include <QSaveFile>

SafeFile::Result SafeFile::Write(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = f.errorString();
        return Result::OpenFailed;
    }
    // A short write (disk full, size limit) sets no error of its own, and
    // commit() does not notice it: without these checks the truncated file
    // would replace the old one. Writing on after a short write makes the
    // next one fail with the file system's reason. The bytes reach the
    // device before the rename (commit ignores its own flush's failure), the
    // folder's new name after it.
    qint64 done = 0;
    for (qint64 n = 0; done < bytes.size() && (n = f.write(bytes.constData() + done, bytes.size() - done)) > 0;)
        done += n;
    QString reason;
    if (done != bytes.size() || !FileSync::Descriptor(f.handle(), path, &reason)) {
        if (reason.isEmpty())
            reason = f.errorString();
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
    FileSync::Folder(QFileInfo(path).absolutePath());
    return Result::Ok;
}
