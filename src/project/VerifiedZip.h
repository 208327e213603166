#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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

    // folder/base + ext, or folder/base + "_2" + ext, "_3"... : the first name
    // not taken yet.
    static QString FreeName(const QString& folder, const QString& base, const QString& ext);
};
