#include "core/SafeFile.h"

#include "core/FileSync.h"
#include "core/FileWrite.h"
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
    // Unbuffered, for the reason of a short write (QTemporaryFile's own
    // open(OpenMode) is reached through QFile's).
    if (!static_cast<QFile&>(f).open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        if (error)
            *error = f.errorString();
        return Result::OpenFailed;
    }
    // A short write (disk full, size limit) must never let the truncated
    // file replace the old one. The bytes reach the device before the
    // rename, the folder's new name after it.
    QString reason;
    if (!FileWrite::All(f, bytes, &reason) || !FileSync::Descriptor(f.handle(), path, &reason)) {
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
