/*
 * Holds the instrument's last file listing as a shared map from sequence name to its files and
 * rates each sequence against a project's raw folder. Parse turns listing text into a map; Replace
 * and Clear swap it into g_SdSequences, Find copies one entry out, and RefreshStatuses writes
 * every entry's status, each of them under g_SdSequencesMutex. ProjectStatus touches only the file
 * system and the entry passed to it.
 */
#include "project/SdSequenceList.h"

#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "project/CThWorker.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <quazip/quazip.h>

SdSequenceMap g_SdSequences;
QString g_CurrentTransfer;
std::atomic<bool> g_NetworkError { false };
QMutex g_SdSequencesMutex;

namespace {
const QByteArray kAutocheck = QByteArrayLiteral("AUTOCHECK");

enum class Kind { None, Data, Vignette, Raw, Synthetic };

// Only the line's ending decides the kind; a line still ending in '\r' matches none and is
// dropped.
Kind kindOf(const QByteArray& line)
{
    if (line.endsWith("_data.txt"))
        return Kind::Data;
    if (line.endsWith(".vig"))
        return Kind::Vignette;
    if (line.endsWith(".raw"))
        return Kind::Raw;
    if (line.endsWith("_synthetic.txt"))
        return Kind::Synthetic;
    return Kind::None;
}

// first/second/sequence/rest (rest non-empty, may hold '/'), else
// AUTOCHECK/rest; false for any other line.
bool splitLine(const QByteArray& line, QByteArray& name, QByteArray& folder, QByteArray& file)
{
    // Each part must be non-empty: "a/b/seq/img/x.vig" gives a=1, b=3, c=7, so name "seq", folder
    // "a/b/seq/", file "img/x.vig".
    const int a = line.indexOf('/');
    const int b = a > 0 ? line.indexOf('/', a + 1) : -1;
    const int c = b > a + 1 ? line.indexOf('/', b + 1) : -1;
    if (c > b + 1 && c + 1 < line.size()) {
        name = line.mid(b + 1, c - b - 1);
        folder = line.left(c + 1);
        file = line.mid(c + 1);
        return true;
    }
    // An AUTOCHECK line with three or more '/' is already taken by the rule above, its name then
    // being its third part.
    if (line.startsWith(kAutocheck + '/') && line.size() > kAutocheck.size() + 1) {
        name = kAutocheck;
        folder = kAutocheck + '/';
        file = line.mid(kAutocheck.size() + 1);
        return true;
    }
    return false;
}
}

SdSequenceMap SdSequenceList::Parse(const QByteArray& listing)
{
    SdSequenceMap list;
    // Empty lines, the one after a final line feed included, are of no kind and skipped.
    for (const QByteArray& line : listing.split('\n')) {
        const Kind kind = kindOf(line);
        QByteArray name, folder, file;
        if (kind == Kind::None || !splitLine(line, name, folder, file))
            continue;
        // These become folders and files of the project: a name such as ".."
        // must never reach a path.
        QString why;
        if (!SafePath::Check(QString::fromUtf8(name), &why) || !SafePath::Check(QString::fromUtf8(file), &why, true)) {
            PelTraceMgrDispatcher::Instance()->Trace(
                PelTraceMgrLevel::Warning, QStringLiteral("ffiletransfert"),
                QStringLiteral("File list line skipped, %1 : %2").arg(why, QString::fromUtf8(line)));
            continue;
        }
        // The first line of a name creates its entry; a sequence listed only by images keeps an
        // empty folder and data file.
        SdSequenceInfo& entry = list[name];
        switch (kind) {
        case Kind::Data:
            // A second data line for the same name replaces the first.
            entry.dataFile = file;
            entry.folder = folder;
            break;
        case Kind::Synthetic:
            entry.syntheticFile = file;
            break;
        case Kind::Vignette:
            ++entry.vigCount;
            entry.imageFiles.append(file);
            break;
        case Kind::Raw:
            ++entry.rawCount;
            entry.imageFiles.append(file);
            break;
        case Kind::None:
            break;
        }
    }
    return list;
}

QByteArray SdSequenceList::ProjectStatus(const QString& projectPath, const QString& name, const SdSequenceInfo& info)
{
    if (projectPath.isEmpty())
        return QByteArrayLiteral("Not in project");
    const QString folder = projectPath + QStringLiteral("/raw/") + name + QLatin1Char('/');
    // With no data file listed this is the folder itself, so an existing folder passes and the
    // size test below is skipped.
    const QString dataPath = folder + QString::fromUtf8(info.dataFile);
    if (!QFileInfo::exists(dataPath)) {
        // A merge renamed it: its images are in the project already, twice.
        if (QFileInfo(projectPath + QStringLiteral("/raw/") + name + QStringLiteral("_UsedForMerge")).isDir())
            return QByteArrayLiteral("OK");
        return QByteArrayLiteral("Not in project");
    }
    // Downloads land only whole, and a last line without its line feed is a
    // line (the reader and the merge take it): only an empty data file holds
    // nothing of the sequence.
    if (!info.dataFile.isEmpty() && QFileInfo(dataPath).size() == 0)
        return QByteArrayLiteral("Data file incomplete");
    const QString zipPath = folder + QStringLiteral("images.zip");
    const bool hasZip = QFileInfo::exists(zipPath);
    if (info.imageFiles.isEmpty() && !hasZip)
        return QByteArrayLiteral("OK");
    if (!hasZip)
        return QByteArrayLiteral("Vignettes missing");
    // An archive without its directory (cut before its end) does not open,
    // also where no image is listed.
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return QByteArrayLiteral("Vignettes corrupted");
    const int entries = zip.getEntriesCount();
    zip.close();
    // Any difference counts, more entries than listed images as well as fewer; with no image
    // listed, an archive that opens passes whatever it holds.
    if (!info.imageFiles.isEmpty() && entries != info.imageFiles.size())
        return QByteArrayLiteral("Some Vignettes missing");
    return QByteArrayLiteral("OK");
}

QList<SdSequenceList::Row> SdSequenceList::RefreshStatuses(const QString& projectPath, const CThWorker* worker)
{
    QList<Row> rows;
    // The lock is held across every entry's file checks and archive opens, so Replace, Find and
    // Clear wait for the whole refresh.
    QMutexLocker lock(&g_SdSequencesMutex);
    for (auto it = g_SdSequences.begin(); it != g_SdSequences.end(); ++it) {
        const QString name = QString::fromUtf8(it.key());
        SdSequenceInfo& info = it.value();
        // The checks go in this order: AUTOCHECK, the running transfer, a queued one, then the
        // project folder.
        if (it.key() == kAutocheck)
            info.status = QByteArrayLiteral("N/A");
        else if (name == g_CurrentTransfer)
            info.status = QByteArrayLiteral("transfer in progress");
        else if (worker && worker->IsTaskQueued(QStringLiteral("retrievefromsensor"), name))
            info.status = QByteArrayLiteral("transfer scheduled");
        else
            info.status = ProjectStatus(projectPath, name, info);
        rows.append(Row { name, info.vigCount, info.rawCount, QString::fromUtf8(info.status) });
    }
    return rows;
}

void SdSequenceList::Clear()
{
    QMutexLocker lock(&g_SdSequencesMutex);
    g_SdSequences.clear();
}

void SdSequenceList::Replace(const SdSequenceMap& list)
{
    QMutexLocker lock(&g_SdSequencesMutex);
    g_SdSequences = list;
}

bool SdSequenceList::Find(const QString& name, SdSequenceInfo& info)
{
    QMutexLocker lock(&g_SdSequencesMutex);
    // Keys are the UTF-8 bytes of the name, as Parse stores them.
    const auto it = g_SdSequences.constFind(name.toUtf8());
    if (it == g_SdSequences.constEnd())
        return false;
    info = it.value();
    return true;
}
