#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// Writes a settings-style INI file (Qt's INI format) so that a failed write
// never replaces the old file: the keys go to a temporary file in the same
// folder, are read back and compared, and only then does it take the file's
// name. QSettings alone would rename a short-written file over the old one.
class SafeIniFile {
public:
    // The file's whole content becomes values. False with the reason when
    // anything failed; the old file is then as it was.
    static bool Save(const QString& path, const QMap<QString, QVariant>& values, QString* error = nullptr);
    // Every key of the file with its value (empty when the file is missing).
    static QMap<QString, QVariant> Read(const QString& path);
};
