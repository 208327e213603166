/*
 * Turns names from outside into paths below a folder, refusing any that could escape it, and
 * removes or tests what stands at a path without following links. Join runs Check, which asks
 * nameProblem, then compares the cleaned absolute join against the folder; refuse fills the
 * caller's error and hands back the empty text Join returns.
 */
#include "core/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {
QString refuse(QString* error, const QString& name, const QString& why)
{
    if (error)
        *error = QStringLiteral("Refused name \"%1\" : %2").arg(name, why);
    return QString();
}

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        // Codes below a space, and DEL.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Why the name cannot be joined below a folder; empty when it can.
QString nameProblem(const QString& name, bool allowSubfolders)
{
    if (name.isEmpty())
        return QStringLiteral("empty name");
    if (hasControlCharacter(name))
        return QStringLiteral("control character in the name");
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("\"\\\" in the name");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("absolute path");
    if (!allowSubfolders && name.contains(QLatin1Char('/')))
        return QStringLiteral("\"/\" in the name");
    // split keeps empty parts, so "a//b" or "a/" yields an empty one and is refused.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QStringLiteral("not a plain file name");
    }
    return QString();
}
}

bool SafePath::Check(const QString& name, QString* error, bool allowSubfolders)
{
    const QString why = nameProblem(name, allowSubfolders);
    if (why.isEmpty())
        return true;
    refuse(error, name, why);
    return false;
}

QString SafePath::Join(const QString& folder, const QString& name, QString* error, bool allowSubfolders)
{
    if (folder.isEmpty())
        return refuse(error, name, QStringLiteral("no folder to hold it (no project open)"));
    if (!Check(name, error, allowSubfolders))
        return QString();
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + name);
    // cleanPath keeps a trailing "/" only for a root folder, so the slash is added just once.
    const QString inside = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    // The trailing slash stops folder "/data" from accepting "/data2/x"; the join must lie
    // strictly below the folder, never be the folder itself.
    if (!joined.startsWith(inside) || joined.size() == inside.size())
        return refuse(error, name, QStringLiteral("leaves its folder"));
    return joined;
}

bool SafePath::Remove(const QString& path)
{
    const QFileInfo info(path);
    // exists follows links, so a dangling link reads as absent and needs isSymLink to be seen.
    if (!info.exists() && !info.isSymLink())
        return true;
    // A link to a folder falls through to QFile::remove, which takes the link alone.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool SafePath::IsLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

bool SafePath::Exists(const QString& path)
{
    return QFileInfo::exists(path) || IsLink(path);
}
