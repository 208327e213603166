#pragma once

#include <QByteArray>
#include <QString>

// Writes a whole file so that a failed write never replaces the old one: the
// bytes go to a temporary file in the same folder, which takes the file's name
// only when every byte was written.
class SafeFile {
public:
    enum class Result { Ok, OpenFailed, WriteFailed };
    // On failure `error` receives the file system's text; the old file is as it was.
    static Result Write(const QString& path, const QByteArray& bytes, QString* error = nullptr);
};
