/*
 * Builds a zip archive in a hidden temporary file beside its destination, reads it back to compare
 * every entry, and only then moves it onto the destination name. writeZip produces the file
 * through ZipEntryWriter, readsBack reopens it with QuaZip, and Write chains them with the final
 * rename so that a failure at any step deletes the temporary file and leaves the destination
 * untouched. FreeName picks a numbered name that nothing occupies.
 */
#include "project/VerifiedZip.h"

#include "project/ZipEntryWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <cstdio>

namespace {
bool writeZip(const QString& path, const QList<VerifiedZip::Entry>& entries)
{
    ZipEntryWriter zip(path);
    if (!zip.Open())
        return false;
    for (const VerifiedZip::Entry& e : entries)
        if (!zip.Add(e.name, e.data.constData(), e.data.size()))
            break;
    return zip.Close();
}

bool readsBack(const QString& path, const QList<VerifiedZip::Entry>& entries)
{
    QuaZip zip(path);
    // A differing entry count catches entries dropped or added before any content is compared.
    if (!zip.open(QuaZip::mdUnzip) || zip.getEntriesCount() != entries.size())
        return false;
    for (const VerifiedZip::Entry& e : entries) {
        if (!zip.setCurrentFile(e.name, QuaZip::csSensitive))
            return false;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray back = file.readAll();
        file.close(); // checks the entry's CRC
        if (file.getZipError() != UNZ_OK || back != e.data)
            return false;
    }
    zip.close();
    return true;
}
}

bool VerifiedZip::Write(const QString& path, const QList<Entry>& entries, QString* error, bool replace)
{
    QString tmp;
    {
        // The temporary file sits in the destination's own folder so the final rename never
        // crosses filesystems. The block closes it with auto-removal off, so the empty file stays
        // for writeZip to reopen and truncate.
        QTemporaryFile t(QFileInfo(path).absolutePath() + QStringLiteral("/.~") + QFileInfo(path).fileName()
                         + QStringLiteral(".XXXXXX"));
        if (t.open()) {
            t.setAutoRemove(false);
            tmp = t.fileName();
        }
    }
    // QFile::rename never replaces an existing file; rename(2) replaces it in one step.
    const auto moveInPlace = [&] {
        return replace ? ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) == 0
                       : QFile::rename(tmp, path);
    };
    // Each step runs only when the one before succeeded, so the rename happens only after the
    // read-back matched.
    const bool ok = !tmp.isEmpty() && writeZip(tmp, entries) && readsBack(tmp, entries) && moveInPlace();
    if (!ok) {
        if (!tmp.isEmpty())
            QFile::remove(tmp);
        if (error)
            *error = QStringLiteral("Unable to write the archive %1").arg(path);
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                              | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

QString VerifiedZip::FreeName(const QString& folder, const QString& base, const QString& ext)
{
    QString candidate = folder + QLatin1Char('/') + base + ext;
    // QFileInfo::exists follows links, so a dangling link looks free; isSymLink skips it too. With
    // "a.zip" and "a_2.zip" taken, the result is "a_3.zip".
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = folder + QLatin1Char('/') + base + QStringLiteral("_%1").arg(n) + ext;
    return candidate;
}
