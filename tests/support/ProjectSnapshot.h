#pragma once

#include "core/ZipEntryWriter.h"

#include "TestFiles.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QString>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <random>

// What a project folder holds, for comparing it before and after an
// operation that a kill or a full disk cut short, and the small archives
// such comparisons start from.
namespace ProjectSnapshot {

// Every file and hidden folder, by its path below the folder, with what it
// holds: a zip by its entries, a text without its time of creation.
using Snapshot = QMap<QString, QByteArray>;

// A table of objects without the columns that say when it was made.
inline QByteArray WithoutRunTime(const QByteArray& table)
{
    QByteArrayList lines = table.split('\n');
    for (QByteArray& line : lines) {
        QByteArrayList cells = line.split('\t');
        if (cells.size() > 80)
            cells[79] = cells[80] = "-";
        line = cells.join('\t');
    }
    return lines.join('\n');
}

// A zip by its entries' names and contents (their times change from run to run).
inline QByteArray ZipContent(const QString& path)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return QByteArray("unreadable zip");
    QByteArray out("zip:");
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return QByteArray("unreadable entry");
        const QString name = zip.getCurrentFileName();
        QByteArray bytes = entry.readAll();
        if (name.startsWith(QLatin1String("vindrel_")) && name.endsWith(QLatin1String(".tsv")))
            bytes = WithoutRunTime(bytes);
        out += name.toUtf8() + ' ' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex() + '\n';
    }
    return out;
}

// The folder's content; a configuration archive is named without its time.
inline Snapshot Take(const QString& folder)
{
    static const QRegularExpression created(QStringLiteral("//<CreateTime>[^<]*</CreateTime>"));
    static const QRegularExpression stamp(QStringLiteral("param_archive_\\d{8}_\\d{6}(_\\d+)?\\.zip$"));
    Snapshot s;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString name = QDir(folder).relativeFilePath(path);
        const QFileInfo info(path);
        if (info.isDir()) {
            // A folder holds nothing but its files, which are all listed;
            // a hidden one is what a writer aside would leave behind.
            if (info.fileName().startsWith(QLatin1Char('.')))
                s.insert(name + QLatin1Char('/'), QByteArray());
            continue;
        }
        QByteArray bytes = TestFiles::Read(path);
        if (bytes.startsWith("PK\x03\x04"))
            bytes = ZipContent(path);
        name.replace(stamp, QStringLiteral("param_archive_<stamp>.zip"));
        s.insert(name, QString::fromLatin1(bytes).remove(created).toLatin1());
    }
    return s;
}

inline QByteArray Noise(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// An archive of count noise "images" named after prefix; false when it
// could not be written.
inline bool WriteNoiseZip(const QString& path, const QString& prefix, int count)
{
    ZipEntryWriter zip(path);
    if (!zip.Open())
        return false;
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = Noise(20000 + 1000 * i, unsigned(i) + unsigned(prefix.size()));
        if (!zip.Add(QStringLiteral("images/%1_%2.png").arg(prefix).arg(i), bytes.constData(), bytes.size()))
            return false;
    }
    return zip.Close();
}

} // namespace ProjectSnapshot
