#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QuaZip;
class ZipSource;

// Writes a zip archive one entry at a time, so that large archives never sit
// whole in memory: every entry deflated at level 6 (zlib's default), without
// password, comment or extra field, stamped with the time it is written, and
// recorded as made on Unix with the mode of an ordinary file (Attributes()).
// Every write and the close are checked; the first failure is kept in Error().
// Entries are deflated by libdeflate, several times faster than zlib; those
// past 256 KiB on several cores (one stream all the same, that any reader
// inflates as usual).
class ZipEntryWriter {
public:
    // Starts a helper thread of the parallel deflate; throws when it cannot,
    // as std::thread does.
    using ThreadStarter = std::function<std::thread(const std::function<void()>&)>;
    // What deflates the entries: libdeflate, or zlib alone (the same format,
    // slower; benches compare the two).
    enum class Deflater { Libdeflate, Zlib };
    explicit ZipEntryWriter(const QString& path);
    ~ZipEntryWriter();
    ZipEntryWriter(const ZipEntryWriter&) = delete;
    ZipEntryWriter& operator=(const ZipEntryWriter&) = delete;

    // Creates the archive (an existing file of that name is replaced).
    bool Open();
    // Opens an existing archive to add entries after those it holds.
    bool OpenToAdd();
    // An entry deflated ahead of its writing, on any thread: the stream as
    // Add stores it, in slices of SliceSize() bytes of data.
    struct Deflated {
        std::vector<QByteArray> slices;
        quint32 crc = 0;
        qint64 size = 0;
        // Each slice inflates alone (libdeflate's take no dictionary), so a
        // reader may inflate them on several cores.
        bool independent = false;
    };

    // crc, when given, receives the entry's CRC-32.
    bool Add(const QString& name, const char* data, qint64 size, quint32* crc = nullptr);
    // Deflates data as Add would, the slices on the calling thread alone or
    // on several cores. False when it could not, and for a short entry under
    // zlib, which Add deflates as it writes.
    static bool Deflate(const char* data, qint64 size, Deflated& out, bool onCallingThreadOnly);
    // Stores an entry made by Deflate, stamped with the time it is written.
    bool AddDeflated(const QString& name, const Deflated& entry);
    // Stores an entry taken from another archive as it is (its compressed
    // bytes, checksum, sizes, method and time), without inflating it.
    bool AddRaw(const QString& name, const QByteArray& compressed, quint32 crc, qint64 uncompressedSize,
                int method, const QDateTime& time);
    // Stores every entry of an open source so, in its order, copied in steps
    // of a few MiB: each must inflate to its size and CRC-32 as it is copied
    // (ZipSource::Read). False when the source is damaged (source.Error()
    // then says how; what was written must be dropped) or a write failed.
    bool AddEntriesOf(ZipSource& source);
    // Writes the central directory; the archive is complete only when this
    // returns true.
    bool Close();

    // The external attributes of every entry: a file rw-r--r--, a folder
    // (its name ends in '/') rwxr-xr-x, in the high half as Unix records its
    // mode, which Info-ZIP's unzip applies to what it extracts (a mode of 0
    // leaves files no one may read); the folder's MS-DOS bit in the low byte.
    static quint32 Attributes(const QString& name);
    // Records every entry of the archive at path as this writer records its
    // own (made on Unix, Attributes()), rewriting its central directory in
    // place; the entries' data, checksums and sizes do not change. For an
    // archive copied whole from one written before the modes were recorded.
    // False with the reason.
    static bool MarkModes(const QString& path, QString* why);

    // An entry as the writer stored it: what its local header, its data
    // descriptor and its central directory record say, and where it lies,
    // for a read-back to compare the file with.
    struct Stored {
        // The name as the archive holds it (in its file name encoding).
        QByteArray name;
        quint16 flags = 0;
        quint16 method = 0;
        quint32 attributes = 0;
        quint32 crc = 0;
        qint64 size = 0;
        // -1 when zlib deflated the entry as it went into the file: it is
        // then what lies between the local header and the data descriptor.
        qint64 compressedSize = -1;
        // Of its local header, and just past its data descriptor.
        qint64 offset = 0;
        qint64 end = 0;
        // The compressed size of each slice that inflates alone; empty when
        // the entry inflates in one piece.
        std::vector<qint64> slices;
    };
    // Every entry written so far, in order.
    const std::vector<Stored>& Entries() const { return stored; }

    int Count() const { return count; }
    QString Error() const { return error; }

    // Tests replace how the helper threads start (to make starting fail);
    // an empty starter restores std::thread. Not to be changed while an
    // archive is being written.
    static void SetThreadStarter(ThreadStarter starter);
    // For every writer of the process from then on.
    static void SetDeflater(Deflater deflater);

    // The data bytes of each slice but the last.
    static qint64 SliceSize();
    // Whether a stream of independent slices (of these compressed sizes)
    // inflates to size bytes of that CRC-32: each slice on its own, on
    // several cores, to its own length exactly and using all its bytes.
    static bool InflatesBySlices(const char* stream, qint64 streamSize, const std::vector<qint64>& slices, qint64 size,
                                 quint32 crc);
    // Calls work(i) for every i below count, on the calling thread and up to
    // one helper thread per core less one (threads 1: the calling thread
    // alone). A helper that cannot start leaves its share to the others.
    // False when a call said false or threw; the calls left then stop.
    static bool RunOnCores(qint64 count, const std::function<bool(qint64 index)>& work, int threads = 0) noexcept;

private:
    // Opens the file, then the archive in that mode of QuaZip.
    bool Start(QIODevice::OpenMode fileMode, int zipMode, const QString& verb);
    // What goes into stored for an entry just written from offset on.
    void Keep(const QString& name, int method, quint32 crc, qint64 size, qint64 compressedSize, qint64 offset,
              std::vector<qint64> slices = {});
    bool Fail(const QString& text);

    // What QuaZip reads and writes: the file, at the same position, every
    // write going to it whole through FileWrite::All, so that the write a
    // full disk cuts carries the file system's reason (QFile reports a short
    // write without one).
    class Device : public QIODevice {
    public:
        explicit Device(QFile& file);
        bool isSequential() const override { return false; }
        qint64 size() const override { return file.size(); }
        bool seek(qint64 pos) override;

    protected:
        qint64 readData(char* data, qint64 maxSize) override;
        qint64 writeData(const char* data, qint64 size) override;

    private:
        QFile& file;
    };

    QString path;
    // Unbuffered, so that a failed write shows at the entry that made it.
    QFile file;
    Device device;
    std::unique_ptr<QuaZip> zip;
    int count = 0;
    std::vector<Stored> stored;
    QString error;
};
