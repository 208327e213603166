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
    // reason in why (the file's errorString()). A file not open unbuffered
    // is refused before anything is written: its buffer would take the bytes
    // and lose the failure of their write.
    static bool All(QFileDevice& file, const char* data, qint64 size, QString* why = nullptr);
    static bool All(QFileDevice& file, const QByteArray& bytes, QString* why = nullptr)
    {
        return All(file, bytes.constData(), bytes.size(), why);
    }

    // Gathers many small writes (the lines of a table) into blocks written
    // through All, so that a long file costs a few write calls and keeps the
    // reason of a full disk. The first failure stays: later calls write
    // nothing and return false. What is gathered reaches the file at Flush,
    // which the writer calls before it closes or reads the file and which
    // reports a failure. A writer that leaves without it (an early return)
    // has what it gathered written at the destruction, which traces a
    // failure as an Error: no line goes without a word.
    class Blocks {
    public:
        static constexpr qint64 kDefaultSize = 1 << 20;

        explicit Blocks(QFileDevice& file, qint64 blockSize = kDefaultSize);
        ~Blocks();
        Blocks(const Blocks&) = delete;
        Blocks& operator=(const Blocks&) = delete;

        bool Add(const char* data, qint64 size);
        bool Add(const QByteArray& bytes) { return Add(bytes.constData(), bytes.size()); }
        bool Flush();
        bool Failed() const { return !error.isEmpty(); }
        // The file system's reason for the first failure.
        QString Error() const { return error; }

    private:
        bool Write(const char* data, qint64 size);

        QFileDevice& file;
        const qint64 blockSize;
        QByteArray pending;
        QString error;
    };
};
