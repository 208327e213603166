#pragma once

#include "core/WriteAside.h"
#include "core/ZipEntryWriter.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Writes a zip archive so that nothing is lost: the entries go to a
// temporary file in the destination folder, which is closed, read back and
// compared entry by entry before it takes its name. Only then may the caller
// delete what the archive holds.
class VerifiedZip {
public:
    struct Entry {
        QString name;
        QByteArray data;
    };

    // Writes the archive (deflated, default level, entries stamped with the
    // time of writing). An existing file of that name is only replaced with
    // replace set (in one rename, once the new archive read back whole);
    // otherwise the call then fails. False with the reason; nothing is left
    // behind and an existing file is as it was.
    static bool Write(const QString& path, const QList<Entry>& entries, QString* error = nullptr,
                      bool replace = false);

    // Whether the archive at path holds an entry name whose content is data:
    // the same size and CRC-32, and the entry reads back to those very bytes.
    static bool Holds(const QString& path, const QString& name, const QByteArray& data);

    // folder/base + ext, or folder/base + "_2" + ext, "_3"... : the first name
    // not taken yet.
    static QString FreeName(const QString& folder, const QString& base, const QString& ext);

    // Tests damage an archive here: hook is called with the temporary file
    // of each commit once it is closed, before it is read back. An empty
    // hook removes it. Not to be changed while an archive is being written.
    static void SetBeforeReadBack(std::function<void(const QString& path)> hook);

    // The same, one entry at a time, for archives too large to hold in
    // memory: the entries go to a temporary file beside path, and nothing at
    // path changes before Commit has read every entry back (its headers,
    // its data, its checksum) and renamed the file. Dropped without Commit,
    // the temporary file goes.
    class Stream {
    public:
        explicit Stream(const QString& path);
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        bool Open();
        // False once any write failed; later calls then do nothing.
        bool Add(const QString& name, const char* data, qint64 size);
        bool Add(const QString& name, const QByteArray& data) { return Add(name, data.constData(), data.size()); }
        // An entry deflated beforehand by ZipEntryWriter::Deflate (on a
        // thread of the caller's): the same bytes as Add would write.
        bool AddDeflated(const QString& name, const ZipEntryWriter::Deflated& entry);
        // Every entry of the archive at source, as stored, each checked as
        // it is copied (ZipEntryWriter::AddEntriesOf): a damaged source
        // fails, with how in Error().
        bool AddEntriesOf(const QString& source);
        // The names of the entries written so far, in order.
        QStringList Names() const { return names; }
        bool Failed() const { return !error.isEmpty(); }
        // The first failure, in the operator's words.
        QString Error() const { return error; }
        // Whether that failure was a source of AddEntriesOf that cannot be
        // read, rather than a write of this archive (a full disk).
        bool SourceDamaged() const { return sourceDamaged; }
        int Count() const { return names.size(); }
        // Closes, checks and takes path's name (replacing an existing file
        // only with replace): every header of the file must say what was
        // written and every entry read back to its data. False with the
        // reason; path is then as it was.
        bool Commit(bool replace, QString* why = nullptr);
        // Drops what was written.
        void Discard();

    private:
        bool Fail(const QString& text);

        QString path;
        QString tmp;
        std::unique_ptr<ZipEntryWriter> writer;
        QStringList names;
        QString error;
        bool sourceDamaged = false;
        std::unique_ptr<WriteAside::Claim> claim;
    };
};
