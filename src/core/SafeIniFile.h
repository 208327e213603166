#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

// Writes a settings-style INI file (Qt's INI format) so that a failed write
// never replaces the old file and says why. QSettings reports a failed
// write with a status only, and would rename a short-written file over the
// old one; so the text is made here, byte for byte as QSettings writes it,
// checked to read back through QSettings as the values, and written through
// SafeFile.
class SafeIniFile {
public:
    // The file's whole content becomes values. False with the reason (the
    // file system's, on a full disk) when anything failed; the old file is
    // then as it was.
    static bool Save(const QString& path, const QMap<QString, QVariant>& values, QString* error = nullptr);
    // Every key of the file with its value (empty when the file is missing).
    static QMap<QString, QVariant> Read(const QString& path);
    // The INI text of values, as QSettings writes it (no text codec): keys
    // without a section under [General], sections and keys in order, values
    // escaped, non-ASCII characters as \x escapes.
    static QByteArray Text(const QMap<QString, QVariant>& values);
};
