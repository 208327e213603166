#include "core/SafeIniFile.h"

#include "core/FileSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

namespace {
// A fresh name in the file's folder: QSettings caches files by name, so the
// read-back must use a name it has never seen.
QString freshName(const QString& path)
{
    QTemporaryFile t(path + QStringLiteral(".XXXXXX"));
    if (!t.open())
        return QString();
    t.setAutoRemove(false);
    return t.fileName();
}

bool endsWithLineEnd(const QString& path)
{
    QFile file(path);
    char last = 0;
    return file.open(QIODevice::ReadOnly) && file.size() > 0 && file.seek(file.size() - 1) && file.getChar(&last)
        && last == '\n';
}

bool fail(QString* error, const QString& path, const QString& tmp, const QString& check)
{
    for (const QString& name : { tmp, check }) {
        if (!name.isEmpty())
            QFile::remove(name);
    }
    if (error)
        *error = QStringLiteral("Unable to write %1").arg(path);
    return false;
}
}

QMap<QString, QVariant> SafeIniFile::Read(const QString& path)
{
    QMap<QString, QVariant> values;
    if (!QFileInfo::exists(path))
        return values;
    QSettings s(path, QSettings::IniFormat);
    for (const QString& key : s.allKeys())
        values.insert(key, s.value(key));
    return values;
}

bool SafeIniFile::Save(const QString& path, const QMap<QString, QVariant>& values, QString* error)
{
    const QString tmp = freshName(path);
    if (tmp.isEmpty())
        return fail(error, path, QString(), QString());
    {
        QSettings s(tmp, QSettings::IniFormat);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            s.setValue(it.key(), it.value());
        s.sync();
        if (s.status() != QSettings::NoError)
            return fail(error, path, tmp, QString());
    }
    // QSettings does not see a write cut short by a full disk; what it
    // writes ends with a line end, and the read-back below finds any other
    // cut.
    if (!values.isEmpty() && !endsWithLineEnd(tmp))
        return fail(error, path, tmp, QString());
    const QString check = freshName(path);
    if (check.isEmpty() || !QFile::remove(check) || !QFile::copy(tmp, check))
        return fail(error, path, tmp, check);
    if (Read(check) != values)
        return fail(error, path, tmp, check);
    QFile::remove(check);
    const QFile::Permissions standard = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
        | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(tmp, QFileInfo::exists(path) ? QFile::permissions(path) : standard);
    // Replaces the old file in one step, once the new one is on the disk.
    if (!FileSync::Rename(tmp, path))
        return fail(error, path, tmp, QString());
    return true;
}
