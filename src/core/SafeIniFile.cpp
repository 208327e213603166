#include "core/SafeIniFile.h"

#include "core/FileSync.h"
#include "core/WriteAside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

namespace {
// A fresh name in the file's folder, hidden as every file written aside:
// QSettings caches files by name, so the read-back must use a name it has
// never seen. With bytes, the file holds them.
QString freshName(const QString& path, const QByteArray* bytes = nullptr)
{
    QTemporaryFile t(WriteAside::FileTemplate(path));
    if (!t.open())
        return QString();
    if (bytes && (t.write(*bytes) != bytes->size() || !t.flush())) {
        t.close();
        t.remove();
        return QString();
    }
    t.setAutoRemove(false);
    return t.fileName();
}

QByteArray contentOf(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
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
    const WriteAside::Claim claim(path);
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
    // Copied by hand: QFile::copy writes aside under a name of its own.
    bool read = false;
    const QByteArray written = contentOf(tmp, &read);
    const QString check = read ? freshName(path, &written) : QString();
    if (check.isEmpty())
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
