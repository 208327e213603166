/*
 * Searches the working directory, then the executable's directory, and returns the first candidate
 * that exists as a regular file.
 */
#include "core/DataFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace DataFile {

QString Find(const QString& relative)
{
    for (const QString& base : { QDir::currentPath(), QCoreApplication::applicationDirPath() }) {
        const QString candidate = QDir(base).absoluteFilePath(relative);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

} // namespace DataFile
