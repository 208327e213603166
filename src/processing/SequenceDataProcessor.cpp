#include "processing/SequenceDataProcessor.h"

#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "project/RawFrame.h"
#include "core/VerifiedZip.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {
const QString kModule = QStringLiteral("SequenceDataProcessor");

void Trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, kModule, text);
}
}

SequenceDataProcessor::SequenceDataProcessor(const QString& projectPath, const QString& seq)
    : project(nullptr), sequence(seq)
{
    project.Load(projectPath, true);
}

QString SequenceDataProcessor::ZipVignettes()
{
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
    const QString zipPath = QDir(dir).absolutePath() + QStringLiteral("/images.zip");
    if (QFileInfo::exists(zipPath) || QFileInfo(zipPath).isSymLink()) {
        Trace(PelTraceMgrLevel::Error,
              QStringLiteral("sequencedataprocessor::ZipVignettes images.zip already exists for sequence : %1")
                  .arg(sequence));
        return QStringLiteral("Already zipped");
    }

    VerifiedZip::Stream archive(zipPath);
    const bool opened = archive.Open();
    QStringList packed;  // removed once the archive is in place
    QStringList folders; // sub-folders, removed when they end up empty
    const QStringList subs = QDir(dir).entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& sub : subs) {
        if (!opened || archive.Failed())
            break;
        const QString subPath = dir + QLatin1Char('/') + sub;
        folders << subPath;
        const QStringList files = QDir(subPath).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QString& file : files) {
            const QString suffix = QFileInfo(file).suffix();
            if (suffix != QLatin1String("vig") && suffix != QLatin1String("raw"))
                continue;
            const QString entryName = sub + QLatin1Char('/') + file;
            const QString filePath = subPath + QLatin1Char('/') + file;
            QFile in(filePath);
            QByteArray bytes;
            if (!in.open(QIODevice::ReadOnly) || (bytes = in.readAll(), in.error() != QFileDevice::NoError)) {
                Trace(PelTraceMgrLevel::Warning,
                      QStringLiteral("sequencedataprocessor::ZipVignettes unable to read %1, left in place").arg(entryName));
                continue;
            }
            if (bytes.isEmpty()) {
                Trace(PelTraceMgrLevel::Warning,
                      QStringLiteral("sequencedataprocessor::ZipVignettes empty file %1, left in place").arg(entryName));
                continue;
            }
            if (suffix == QLatin1String("raw")) {
                std::vector<unsigned char> png;
                if (bytes.size() != RawFrame::WideSize || !RawFrame::ToPng(bytes.constData(), bytes.size(), png)) {
                    Trace(PelTraceMgrLevel::Error, QStringLiteral("Invalid file size for %1").arg(entryName));
                    continue;
                }
                bytes = QByteArray(reinterpret_cast<const char*>(png.data()), int(png.size()));
                if (!archive.Add(RawFrame::PngName(entryName), bytes))
                    break;
            } else if (!archive.Add(entryName, bytes)) {
                break;
            }
            packed << filePath;
        }
    }

    if (packed.isEmpty() && opened && !archive.Failed()) {
        archive.Discard();
        Trace(PelTraceMgrLevel::Error,
              QStringLiteral("sequencedataprocessor::ZipVignettes no images found : %1").arg(sequence));
        return QStringLiteral("No Image");
    }
    QString error;
    if (!opened || archive.Failed() || !archive.Commit(false, &error)) {
        archive.Discard();
        Trace(PelTraceMgrLevel::Error, QStringLiteral("sequencedataprocessor::ZipVignettes %1 : %2")
                                           .arg(sequence, error.isEmpty() ? archive.Error() : error));
        return QStringLiteral("Unable to write images.zip");
    }
    for (const QString& file : packed)
        if (!QFile::remove(file))
            Trace(PelTraceMgrLevel::Warning,
                  QStringLiteral("sequencedataprocessor::ZipVignettes unable to remove %1").arg(file));
    for (const QString& folder : folders)
        if (QDir(folder).entryList(QDir::Files | QDir::NoSymLinks).isEmpty())
            QDir(dir).rmdir(QFileInfo(folder).fileName());
    Trace(PelTraceMgrLevel::Information, QStringLiteral("Processed compressing vignettes of %1 in %2ms")
                                             .arg(sequence)
                                             .arg(timer.nsecsElapsed() / 1e6));
    return QString();
}
