/*
 * Reads the metadata and the particle table of one sample out of its particle archive,
 * <project>/vindata/<id>/<id>_Particule.zip. Each read builds its own archive reader, opens the
 * named entry through OpenEntry, which throws std::runtime_error naming the function and the path
 * at the first failing step, and closes entry and archive before returning.
 */
#include "project/SampleHandler.h"

#include "project/Project.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <stdexcept>

namespace {

[[noreturn]] void Fail(const char* function, const QString& what, const QString& path)
{
    // what carries a %1 for the path. The text goes out as Latin-1, so characters outside it come
    // out as '?'.
    const QString text = QStringLiteral("SampleHandler::%1 : %2").arg(QLatin1String(function), what.arg(path));
    throw std::runtime_error(text.toLatin1().toStdString());
}

// Opens the entry of the particle archive, or throws the reader's texts.
void OpenEntry(QuaZip& zip, QuaZipFile& file, const char* function, const QString& entry, const QString& path)
{
    if (!QFileInfo::exists(path))
        Fail(function, QStringLiteral("file '%1' missing"), path);
    if (!zip.open(QuaZip::mdUnzip))
        Fail(function, QStringLiteral("unable to open file '%1'"), path);
    if (!zip.setCurrentFile(entry, QuaZip::csInsensitive))
        Fail(function, QStringLiteral("unable to find %1 in file '%2'").arg(entry, QStringLiteral("%1")), path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(function, QStringLiteral("unable to open %1 in file '%2'").arg(entry, QStringLiteral("%1")), path);
}

} // namespace

SampleHandler::SampleHandler(const QString& id, Project* owner)
    : sampleId(id), project(owner)
{
}

QDir SampleHandler::getExportDir() const
{
    return QDir(project->path + QStringLiteral("/vindata"));
}

QString SampleHandler::getParticuleZipPath() const
{
    return QStringLiteral("%1/vindata/%2/%2_Particule.zip").arg(project->path, sampleId);
}

QString SampleHandler::getImagesZipPath() const
{
    return QStringLiteral("%1/vindata/%2/%2_Images.zip").arg(project->path, sampleId);
}

QMap<QString, QString> SampleHandler::getMetaDataIni() const
{
    const QString path = getParticuleZipPath();
    QuaZip zip(path);
    QuaZipFile file(&zip);
    OpenEntry(zip, file, "getMetaDataIni", QStringLiteral("metadata.ini"), path);

    // Group 1 is the first blank-free run before '=', group 2 the rest; DotMatchesEverything lets
    // group 2 take the line end, which trimmed then drops. "Pixel_Size = 73\r\n" gives
    // "pixel_size" and "73"; a "[section]" line has no '=' and is skipped.
    static const QRegularExpression re(QStringLiteral("(\\S+)\\s*=\\s*(.+)"),
                                       QRegularExpression::DotMatchesEverythingOption);
    QMap<QString, QString> map;
    while (!file.atEnd()) {
        // Whole lines: the piece of a long comment read as a line of its own
        // could hold a "name=value" that overrides a calibration value.
        const QByteArray raw = file.readLine();
        // readLine returns nothing at the end or on a read error; either ends the loop.
        if (raw.isEmpty())
            break;
        const QRegularExpressionMatch m = re.match(QString::fromLatin1(raw));
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1).trimmed();
        if (!name.isEmpty())
            map.insert(name.toLower(), m.captured(2).trimmed());
    }
    file.close();
    zip.close();
    return map;
}

QByteArray SampleHandler::getParticuleCSVContent() const
{
    const QString path = getParticuleZipPath();
    QuaZip zip(path);
    QuaZipFile file(&zip);
    OpenEntry(zip, file, "getParticuleCSVContent", QStringLiteral("particules.csv"), path);
    const QByteArray content = file.readAll();
    file.close(); // checks the entry's CRC: a damaged entry is no table
    // The CRC result shows only after close; on a mismatch the content read is dropped and the
    // same text as an open failure is thrown.
    if (file.getZipError() != UNZ_OK)
        Fail("getParticuleCSVContent", QStringLiteral("unable to open particules.csv in file '%1'"), path);
    zip.close();
    return content;
}
