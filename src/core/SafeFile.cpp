#include "core/SafeFile.h"

#include "core/FileSync.h"
#include "core/WriteAside.h"

#include <QFileInfo>
#include <QTemporaryFile>

SafeFile::Result SafeFile::Write(const QString& path, const QByteArray& bytes, QString* error)
{
    // A link keeps its place: what it points to is written.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    if (QFileInfo(target).isDir()) {
        if (error)
            *error = QStringLiteral("%1 is a folder").arg(path);
        return Result::OpenFailed;
    }
    const WriteAside::Claim claim(target);
    QTemporaryFile f(WriteAside::FileTemplate(target));
    if (!f.open()) {
        if (error)
            *error = f.errorString();
        return Result::OpenFailed;
    }
    // A short write (disk full, size limit) sets no error of its own: without
    // these checks the truncated file would replace the old one. Writing on
    // after a short write makes the next one fail with the file system's
    // reason. The bytes reach the device before the rename, the folder's new
    // name after it.
    qint64 done = 0;
    for (qint64 n = 0; done < bytes.size() && (n = f.write(bytes.constData() + done, bytes.size() - done)) > 0;)
        done += n;
    QString reason;
    if (done != bytes.size() || !f.flush() || !FileSync::Descriptor(f.handle(), path, &reason)) {
        if (reason.isEmpty())
            reason = f.errorString();
        if (error)
            *error = reason;
        return Result::WriteFailed;
    }
    // The file aside was private to its writer; the file keeps the old one's
    // permissions, or is made like its neighbours.
    const QFile::Permissions standard = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
        | QFile::ReadGroup | QFile::ReadOther;
    f.setPermissions(QFileInfo::exists(target) ? QFile::permissions(target) : standard);
    f.close();
    if (!FileSync::Rename(f.fileName(), target, &reason)) {
        if (error)
            *error = reason;
        return Result::WriteFailed;
    }
    f.setAutoRemove(false);
    return Result::Ok;
}
