#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

// Writes to a file opened with QIODevice::Unbuffered so that a full disk
// reports why. The kernel cuts a write short at a full disk or a file-size
// limit and gives the reason ("No space left on device", "File too large")
// only to the write after it; Qt keeps no reason for the cut write, and a
// buffered QFile meets it at its flush or close with none ("Unknown error").
// Writing on after a short write, each call reaching write(2), the call that
// fails sets the file's error from its own errno.
class FileWrite {
public:
    // Every byte at the file's position, or false with the file system's
    // reason in why (the file's errorString()).
    static bool All(QFileDevice& file, const char* data, qint64 size, QString* why = nullptr);
    static bool All(QFileDevice& file, const QByteArray& bytes, QString* why = nullptr)
    {
        return All(file, bytes.constData(), bytes.size(), why);
    }
};
