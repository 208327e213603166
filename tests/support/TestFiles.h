#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// Small files of a test's own working directory, byte for byte.
namespace TestFiles {

// Writes the bytes and returns the file's absolute path; a failure ends the test run.
inline QString Write(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
    return QDir::current().absoluteFilePath(name);
}

// The file's bytes; empty when it cannot be read.
inline QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace TestFiles
