#include "processing/SequenceDataProcessor.h"

#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "project/RawFrame.h"
#include "core/VerifiedZip.h"
#include "core/ZipSource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <vector>

namespace {
const QString kModule = QStringLiteral("SequenceDataProcessor");

void Trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, kModule, text);
}

// The empty sub-folders that a run cut after its last removal of a packed
// file left. Only a folder named as the top folder of the archive's entries
// is surely packing's (the files of sub-folder f are stored as "f/..."); an
// empty folder of another name may be the operator's and stays. rmdir never
// removes a folder that holds anything, hidden files and folders included.
// The number of folders removed.
int removeEmptiedFolders(const QString& dir, const QString& zipPath, const QStringList& folders)
{
    ZipSource zip(zipPath);
    if (!zip.Open())
        return 0;
    QSet<QString> tops;
    for (const QString& name : zip.Names()) {
        const int slash = name.indexOf(QLatin1Char('/'));
        if (slash > 0)
            tops.insert(name.left(slash));
    }
    int removed = 0;
    for (const QString& folder : folders) {
        const QString name = QFileInfo(folder).fileName();
        if (tops.contains(name) && QDir(dir).rmdir(name))
            ++removed;
    }
    return removed;
}
}

SequenceDataProcessor::SequenceDataProcessor(const QString& projectPath, const QString& seq)
    : project(nullptr), sequence(seq)
{
    project.Load(projectPath, true);
}

QString SequenceDataProcessor::ZipVignettes()
{
    failed = false;
    Trace(PelTraceMgrLevel::Information, QStringLiteral("Start compressing vignettes of sequence %1").arg(sequence));
    QElapsedTimer timer;
    timer.start();

    const QString dir = project.path.isEmpty()
        ? QString()
        : SafePath::Join(project.path + QStringLiteral("/raw"), sequence);
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        Trace(PelTraceMgrLevel::Error,
              QStringLiteral("sequencedataprocessor::ZipVignettes Sequence not found : %1").arg(sequence));
        return QStringLiteral("Sequence not found");
    }

    // The loose image files of the sub-folders, in name order.
    struct Loose {
        QString path;
        QString entry;
        bool raw;
    };
    QList<Loose> loose;
    QStringList folders; // sub-folders, removed when they end up empty
    const QStringList subs = QDir(dir).entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& sub : subs) {
        const QString subPath = dir + QLatin1Char('/') + sub;
        folders << subPath;
        const QStringList files = QDir(subPath).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QString& file : files) {
            const QString suffix = QFileInfo(file).suffix();
            if (suffix == QLatin1String("vig") || suffix == QLatin1String("raw"))
                loose.append({ subPath + QLatin1Char('/') + file, sub + QLatin1Char('/') + file,
                               suffix == QLatin1String("raw") });
        }
    }

    // An archive made before keeps its entries; what is still loose beside
    // it (a frame copied again whole, say) is added to them.
    const QString zipPath = QDir(dir).absolutePath() + QStringLiteral("/images.zip");
    const bool zipped = SafePath::Exists(zipPath);
    const QString alreadyZipped = QStringLiteral("sequencedataprocessor::ZipVignettes images.zip already exists for "
                                                 "sequence : %1").arg(sequence);
    if (zipped && loose.isEmpty()) {
        // Removing the folders a cut run left emptied ends that run: no error.
        if (removeEmptiedFolders(dir, zipPath, folders) > 0)
            return RemovePacked(dir, {}, {}, 0, timer);
        Trace(PelTraceMgrLevel::Error, alreadyZipped);
        return QStringLiteral("Already zipped");
    }
    VerifiedZip::Stream archive(zipPath);
    const bool opened = archive.Open();
    if (opened && zipped && !archive.AddEntriesOf(zipPath)) {
        Trace(PelTraceMgrLevel::Error, alreadyZipped + QStringLiteral(", ") + archive.Error());
        // A failure, with the archive's reason: nothing loose could be packed.
        failed = true;
        // A write that failed (a full disk) left a sound images.zip: never
        // call it damaged, lest the operator delete it.
        if (!archive.SourceDamaged())
            return QStringLiteral("the new images.zip could not be written: %1; images.zip and its %2 loose file(s) "
                                  "are unchanged")
                .arg(archive.Error())
                .arg(loose.size());
        return QStringLiteral("images.zip cannot be read: %1; %2 loose file(s) not added")
            .arg(archive.Error())
            .arg(loose.size());
    }
    const QStringList former = archive.Names();
    const QSet<QString> taken(former.cbegin(), former.cend());

    QStringList packed; // removed once the archive is in place
    // Already in the archive as they are (a run cut before it removed them):
    // removed with the packed ones, without writing them again.
    QStringList inArchive;
    int left = 0; // left where they are, each traced
    for (const Loose& file : loose) {
        if (!opened || archive.Failed())
            break;
        QFile in(file.path);
        QByteArray bytes;
        if (!in.open(QIODevice::ReadOnly) || (bytes = in.readAll(), in.error() != QFileDevice::NoError)) {
            Trace(PelTraceMgrLevel::Warning,
                  QStringLiteral("sequencedataprocessor::ZipVignettes unable to read %1, left in place").arg(file.entry));
            ++left;
            continue;
        }
        if (bytes.isEmpty()) {
            Trace(PelTraceMgrLevel::Warning,
                  QStringLiteral("sequencedataprocessor::ZipVignettes empty file %1, left in place").arg(file.entry));
            ++left;
            continue;
        }
        const QString name = file.raw ? RawFrame::PngName(file.entry) : file.entry;
        if (taken.contains(name)) {
            // What the archive holds is compared with what packing would store.
            std::vector<unsigned char> png;
            const bool stored = !file.raw
                ? VerifiedZip::Holds(zipPath, name, bytes)
                : bytes.size() == RawFrame::WideSize && RawFrame::ToPng(bytes.constData(), bytes.size(), png)
                    && VerifiedZip::Holds(zipPath, name,
                                          QByteArray::fromRawData(reinterpret_cast<const char*>(png.data()),
                                                                  int(png.size())));
            if (stored) {
                inArchive << file.path;
                continue;
            }
            Trace(PelTraceMgrLevel::Warning,
                  QStringLiteral("sequencedataprocessor::ZipVignettes %1 is in images.zip already, %2 left in place")
                      .arg(name, file.entry));
            ++left;
            continue;
        }
        if (file.raw) {
            std::vector<unsigned char> png;
            if (bytes.size() != RawFrame::WideSize || !RawFrame::ToPng(bytes.constData(), bytes.size(), png)) {
                Trace(PelTraceMgrLevel::Error, QStringLiteral("Invalid file size for %1").arg(file.entry));
                ++left;
                continue;
            }
            bytes = QByteArray(reinterpret_cast<const char*>(png.data()), int(png.size()));
        }
        if (!archive.Add(name, bytes))
            break;
        packed << file.path;
    }

    if (packed.isEmpty() && opened && !archive.Failed()) {
        archive.Discard();
        if (zipped && !inArchive.isEmpty()) {
            const QString done = RemovePacked(dir, inArchive, folders, left, timer);
            if (left == 0)
                return done;
        }
        if (zipped) {
            Trace(PelTraceMgrLevel::Error, alreadyZipped);
            return QStringLiteral("Already zipped, %1 loose file(s) could not be added").arg(left);
        }
        Trace(PelTraceMgrLevel::Error,
              QStringLiteral("sequencedataprocessor::ZipVignettes no images found : %1").arg(sequence));
        return QStringLiteral("No Image");
    }
    QString error;
    if (!opened || archive.Failed() || !archive.Commit(zipped, &error)) {
        archive.Discard();
        if (error.isEmpty())
            error = archive.Error();
        Trace(PelTraceMgrLevel::Error, QStringLiteral("sequencedataprocessor::ZipVignettes %1 : %2").arg(sequence, error));
        failed = true;
        return QStringLiteral("Unable to write images.zip: ") + error;
    }
    return RemovePacked(dir, packed + inArchive, folders, left, timer);
}

QString SequenceDataProcessor::RemovePacked(const QString& dir, const QStringList& files, const QStringList& folders,
                                            int left, const QElapsedTimer& timer)
{
    for (const QString& file : files)
        if (!QFile::remove(file))
            Trace(PelTraceMgrLevel::Warning,
                  QStringLiteral("sequencedataprocessor::ZipVignettes unable to remove %1").arg(file));
    for (const QString& folder : folders)
        if (QDir(folder).entryList(QDir::Files | QDir::NoSymLinks).isEmpty())
            QDir(dir).rmdir(QFileInfo(folder).fileName());
    Trace(PelTraceMgrLevel::Information, QStringLiteral("Processed compressing vignettes of %1 in %2ms")
                                             .arg(sequence)
                                             .arg(timer.nsecsElapsed() / 1e6));
    // A run that left files behind is no success: the operator sees why in the traces.
    if (left > 0)
        return QStringLiteral("%1 file(s) left unpacked, see the traces").arg(left);
    return QString();
}
