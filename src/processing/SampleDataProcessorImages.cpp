#include "processing/SampleDataProcessor.h"

#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "processing/VignetteSettings.h"
#include "processing/VindrelTable.h"
#include "processing/imgutils.h"
#include "project/SequenceHandler.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryFile>

#include <opencv2/imgcodecs.hpp>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <vector>

namespace {
const QString kModule = QStringLiteral("SampleDataProcessor");
// The frame record of the instrument: an 8-byte header, then 2480 x 2056 pixels.
constexpr qint64 kFrameRecordSize = 5098888;

void Trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, kModule, text);
}

QString Latin1(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

// An entry is an image source when ".vig" or ".png" stands in its name after
// the first character.
bool isImageSource(const QString& name)
{
    return name.indexOf(QLatin1String(".vig"), 1) >= 0 || name.indexOf(QLatin1String(".png"), 1) >= 0;
}

// The file name up to its first '.', cut before its first '_' unless that
// '_' opens the name.
QByteArray imageKey(const QString& entryName)
{
    QString key = entryName.mid(entryName.lastIndexOf(QLatin1Char('/')) + 1);
    key = key.left(key.indexOf(QLatin1Char('.')));
    const int underscore = key.indexOf(QLatin1Char('_'));
    if (underscore > 0)
        key = key.left(underscore);
    return key.toLatin1();
}

// Reads exactly n bytes; fewer only at the end of the entry.
qint64 readFully(QIODevice& in, char* data, qint64 n)
{
    qint64 got = 0;
    while (got < n) {
        const qint64 r = in.read(data + got, n - got);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

// Reads n bytes into out, which grows only as bytes arrive: a damaged archive
// may claim gigabytes that it does not hold. False when the entry ends first.
bool readBlock(QIODevice& in, std::vector<uchar>& out, qint64 n)
{
    constexpr qint64 kFirstChunk = 1 << 20;
    out.clear();
    qint64 got = 0;
    while (got < n) {
        // Doubling: a genuine large block costs a few copies, not one per chunk.
        const qint64 step = std::min(n - got, std::max(kFirstChunk, got));
        out.resize(size_t(got + step));
        const qint64 r = readFully(in, reinterpret_cast<char*>(out.data()) + got, step);
        got += r;
        if (r < step)
            return false;
    }
    return true;
}

quint16 le16(const uchar* p)
{
    return quint16(p[0] | (p[1] << 8));
}

QByteArray confValue(const SequenceHandler::ConfMap& map, const char* name)
{
    const auto it = map.find(QByteArray(name));
    return it == map.end() ? QByteArray() : it->second;
}
}

QByteArray SampleDataProcessor::SamplePart(const VignetteSettings* settings, const SequenceHandler& sequence) const
{
    const SequenceHandler::ConfMap hw = sequence.GetHwConf();
    const SequenceHandler::ConfMap acq = sequence.GetAcqConf();
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray part;
    part.reserve(1024);
    auto add = [&](const QByteArray& latin1) {
        part += '\t';
        part += VindrelTable::Text(latin1);
    };
    auto addText = [&](const QString& text) { add(text.toLatin1()); };
    addText(sampleId);
    add("ZEM App 2 V2.4 : 2025-06-16");
    addText(now.toString(QStringLiteral("yyyyMMdd")));
    addText(now.toString(QStringLiteral("HHmmss")));
    addText(Cell(QStringLiteral("firstimage")));
    addText(Cell(QStringLiteral("endimg")));
    if (settings)
        for (const QString& v : settings->values)
            addText(v);
    addText(sampleId);
    addText(project.GetSN());
    for (const char* column : { "volimage", "aa", "exp", "pixelsize" })
        addText(Cell(QLatin1String(column)));
    add(confValue(hw, "Gain"));
    add(confValue(hw, "Threshold"));
    add(confValue(acq, "Limit_lpm_detection_size"));
    add(confValue(acq, "Vignetting_lower_limit_size"));
    add(confValue(acq, "Appendices_ratio"));
    add(project.isZem5 ? "zem5" : "zem6");
    addText(sampleId);
    addText(Cell(QStringLiteral("filename")));
    for (const char* column : { "cruise", "ship", "stationid", "bottomdepth", "ctdrosettefilename", "dn", "winddir",
                                "windspeed", "seastate", "nebuloussness", "yoyo", "comment" })
        addText(Cell(QLatin1String(column)));
    add(QByteArray());
    add(QByteArray());
    for (const char* column : { "sampletype", "integrationtime", "argoid", "sampledatetime" })
        addText(Cell(QLatin1String(column)));
    return part;
}

bool SampleDataProcessor::ProcessImages()
{
    Trace(PelTraceMgrLevel::Information, QStringLiteral("Start processing images for sample %1").arg(sampleId));
    QElapsedTimer timer;
    timer.start();

    if (!refusedId.isEmpty()) {
        Trace(PelTraceMgrLevel::Error, QStringLiteral("SampleDataProcessor::ProcessImages sample id: %1").arg(refusedId));
        return false;
    }
    if (sampleRow < 0) {
        Trace(PelTraceMgrLevel::Error,
              QStringLiteral("SampleDataProcessor::ProcessImages Sample not found : %1").arg(sampleId));
        return false;
    }
    const QString sequenceName = Cell(QStringLiteral("filename"));
    QString refused;
    const QString rawDir = SafePath::Join(project.path + QStringLiteral("/raw"), sequenceName, &refused);
    if (rawDir.isEmpty()) {
        Trace(PelTraceMgrLevel::Error,
              QStringLiteral("SampleDataProcessor::ProcessImages sequence name: %1").arg(refused));
        return false;
    }
    const QString sourcePath = rawDir + QStringLiteral("/images.zip");
    QuaZip source(sourcePath);
    if (!source.open(QuaZip::mdUnzip)) {
        Trace(PelTraceMgrLevel::Error,
              QStringLiteral("SampleDataProcessor::ProcessImages Can't open source sequence images %1").arg(sourcePath));
        return false;
    }
    SequenceHandler sequence(sequenceName, &project);
    if (!sequence.ReadDataFile()) {
        Trace(PelTraceMgrLevel::Error,
              QStringLiteral("SampleDataProcessor::ProcessImages unable to load sequence file : %1").arg(sequenceName));
        return false;
    }
    int first = 0;
    int last = 0;
    if (!ImageRange(sequence, first, last)) {
        Trace(PelTraceMgrLevel::Error,
              QStringLiteral("SampleDataProcessor::ProcessImages Invalid first/last value :%1->%2").arg(first).arg(last));
        return false;
    }
    VignetteSettings settings;
    const bool withSettings = settings.Load(project.path + QStringLiteral("/config/compute_vignette.txt"));
    if (withSettings && !VignetteSettings::IsValidScaleBar(settings.scaleBar)) {
        Trace(PelTraceMgrLevel::Error,
              QStringLiteral("SampleDataProcessor::ProcessImages Invalid scalebarsize_mm value %1").arg(settings.scaleBar));
        return false;
    }

    // The former archive stays in place until the new one is complete and
    // read back.
    VerifiedZip::Stream archive(imagesZipPath);
    QTemporaryFile table;
    if (!archive.Open() || !table.open()) {
        Trace(PelTraceMgrLevel::Error, QStringLiteral("SampleDataProcessor::ProcessImages unable to write %1: %2")
                                           .arg(imagesZipPath, archive.Error()));
        return false;
    }
    if (withSettings)
        archive.Add(QStringLiteral("compute_vignette.txt"),
                    settings.bytes + "\r\nPixel_Size=" + confValue(sequence.GetHwConf(), "Pixel_Size"));
    table.write(VindrelTable::NameLine(withSettings));
    table.write(VindrelTable::TypeLine(withSettings));
    const QByteArray samplePart = SamplePart(withSettings ? &settings : nullptr, sequence);

    // By the name after the first '/'; a stable sort keeps every run in the
    // same order.
    struct Listed {
        QString sortKey;
        QString name;
    };
    std::vector<Listed> entries;
    for (const QString& name : source.getFileNameList()) {
        const int slash = name.indexOf(QLatin1Char('/'));
        entries.push_back({ slash < 0 ? name : name.mid(slash + 1), name });
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Listed& a, const Listed& b) { return a.sortKey < b.sortKey; });

    int count = 0;
    for (const Listed& e : entries) {
        if (!isImageSource(e.name))
            continue;
        const auto key = sequence.keyIndex.find(imageKey(e.name));
        if (key == sequence.keyIndex.end() || key->second < first || key->second > last)
            continue;
        QString why;
        if (!SafePath::Check(e.name, &why, true)) {
            Trace(PelTraceMgrLevel::Warning, QStringLiteral("%1 skipped: %2").arg(e.name, why));
            continue;
        }
        if (!source.setCurrentFile(e.name, QuaZip::csSensitive))
            continue;
        QuaZipFile entry(&source);
        if (!entry.open(QIODevice::ReadOnly))
            continue;
        ++count;
        try {
            Process1File(e.name.toLatin1(), entry, archive, table, sequence, samplePart, key->second);
        } catch (const std::exception& ex) {
            Trace(PelTraceMgrLevel::Warning, QStringLiteral("%1 Exception : %2").arg(e.name, QString::fromLocal8Bit(ex.what())));
        } catch (...) {
            Trace(PelTraceMgrLevel::Warning, QStringLiteral("%1 Exception inconnue").arg(e.name));
        }
        entry.close();
        if (archive.Failed())
            break;
    }

    table.flush();
    QByteArray tableBytes;
    if (table.error() == QFileDevice::NoError && table.seek(0))
        tableBytes = table.readAll();
    QString error;
    if (table.error() != QFileDevice::NoError) {
        error = QStringLiteral("unable to write the object table: %1").arg(table.errorString());
    } else {
        archive.Add(QStringLiteral("vindrel_%1.tsv").arg(sampleId), tableBytes);
        archive.Commit(true, &error);
    }
    if (!error.isEmpty() || archive.Failed()) {
        Trace(PelTraceMgrLevel::Error,
              QStringLiteral("SampleDataProcessor::ProcessImages %1").arg(error.isEmpty() ? archive.Error() : error));
        return false;
    }
    const qint64 ms = timer.elapsed();
    Trace(PelTraceMgrLevel::Information, QStringLiteral("Processed %1 input files in %2ms, avg %3ms/image")
                                             .arg(count)
                                             .arg(ms)
                                             .arg(count > 0 ? double(ms) / count : -1.0));
    return true;
}

bool SampleDataProcessor::Process1File(const QByteArray& entryName, QuaZipFile& source,
                                       VerifiedZip::Stream& archive, QIODevice& table,
                                       const SequenceHandler& sequence, const QByteArray& samplePart,
                                       int recordIndex)
{
    const SequenceHandler::ConfMap hw = sequence.GetHwConf();
    const SequenceHandler::ConfMap acq = sequence.GetAcqConf();
    const int threshold = confValue(hw, "Threshold").trimmed().toInt();
    const int minimumSize = confValue(acq, "Vignetting_lower_limit_size").trimmed().toInt();
    const QString name = Latin1(entryName);
    const QByteArray base = entryName.left(entryName.size() - 4);

    // The line cells that every vignette of this entry shares.
    const double pressure = sequence.records[size_t(recordIndex)].pressure;
    const QString constantDepth = Cell(QStringLiteral("constantdepth"));
    const QByteArray depth = VindrelTable::Text(std::isnan(pressure) && !constantDepth.isEmpty()
                                                    ? constantDepth.toLatin1()
                                                    : VindrelTable::Dec(pressure));
    const QByteArray latitude = VindrelTable::Text(Cell(QStringLiteral("latitude")));
    const QByteArray longitude = VindrelTable::Text(Cell(QStringLiteral("longitude")));

    int n = 0;
    auto measure = [&](const cv::Mat& vignette, int left, int top) {
        ++n;
        const QByteArray pngName = base + '_' + QByteArray::number(n) + ".png";
        std::vector<uchar> png;
        cv::imencode(".png", vignette, png);
        VignetteAnalysis va;
        va.vignette = vignette;
        va.label = Latin1(base + '(' + QByteArray::number(n) + ')');
        if (!imgutils::AnalyseVignette(va, threshold))
            return;
        QByteArray objectId = pngName.left(pngName.size() - 4);
        objectId = objectId.mid(objectId.indexOf('/') + 1);
        QByteArray line;
        line.reserve(1024);
        line += VindrelTable::Text(pngName);
        line += "\t1\t";
        line += VindrelTable::Text(objectId);
        line += '\t' + latitude + '\t' + longitude + '\t';
        line += VindrelTable::Text(objectId.left(8));
        line += '\t';
        line += VindrelTable::Text(objectId.mid(9, 6));
        line += '\t' + depth + '\t' + depth + '\t';
        line += QByteArray::number(left) + '\t' + QByteArray::number(top);
        line += VindrelTable::MeasureCells(va.blob, va.features);
        line += samplePart;
        line += "\r\n";
        table.write(line);
        archive.Add(Latin1(pngName), reinterpret_cast<const char*>(png.data()), qint64(png.size()));
    };

    const qint64 size = source.usize();
    const bool pngFrame = entryName.endsWith("png");
    if (pngFrame || size == kFrameRecordSize) {
        const QByteArray bytes = source.readAll();
        cv::Mat frame;
        if (pngFrame) {
            frame = cv::imdecode(cv::Mat(1, bytes.size(), CV_8UC1, const_cast<char*>(bytes.constData())),
                                 cv::IMREAD_GRAYSCALE);
            if (frame.empty()) {
                Trace(PelTraceMgrLevel::Warning, QStringLiteral("%1 unable to decode the image").arg(name));
                return false;
            }
        } else {
            const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
            const int width = bytes.size() >= 8 ? le16(p + 4) : 0;
            const int height = bytes.size() >= 8 ? le16(p + 6) : 0;
            if (qint64(bytes.size()) != 8 + qint64(width) * height) {
                Trace(PelTraceMgrLevel::Warning, QStringLiteral("%1 invalid image size in Process1File/Big vig").arg(name));
                return false;
            }
            frame = cv::Mat(height, width, CV_8UC1, const_cast<uchar*>(p + 8));
        }
        const int minArea =
            GetMinPixelArea(minimumSize, confValue(hw, "Aa").trimmed().toDouble(), confValue(hw, "Exp").trimmed().toDouble());
        std::list<cv::Mat> vignettes;
        std::list<BlobPosition> positions;
        imgutils::FindBlobs(frame, threshold, minArea, vignettes, positions);
        auto position = positions.begin();
        for (const cv::Mat& v : vignettes) {
            measure(v, position->left, position->top);
            ++position;
        }
        return true;
    }

    // A stream of vignette records, each measured as it is read.
    qint64 consumed = 0;
    int records = 0;
    std::vector<uchar> pixels;
    for (;;) {
        uchar header[8];
        const qint64 got = readFully(source, reinterpret_cast<char*>(header), 8);
        consumed += got;
        if (got == 0 && records > 0)
            return true;
        if (got < 8) {
            Trace(PelTraceMgrLevel::Warning, QStringLiteral("%1 Invalid header 1").arg(name));
            return false;
        }
        const int left = le16(header);
        const int top = le16(header + 2);
        const int width = le16(header + 4);
        const int height = le16(header + 6);
        if (width == 0 || height == 0) {
            Trace(PelTraceMgrLevel::Warning, QStringLiteral("%1 Invalid header width or height =0").arg(name));
            return false;
        }
        // A block longer than the entry claims to hold is refused at once;
        // as the claim itself may be false, memory follows what arrives.
        const qint64 block = qint64(width) * height;
        if (block > size - consumed) {
            Trace(PelTraceMgrLevel::Warning, QStringLiteral("%1 Invalid header 2").arg(name));
            return false;
        }
        if (!readBlock(source, pixels, block)) {
            Trace(PelTraceMgrLevel::Warning, QStringLiteral("%1 Invalid header 2").arg(name));
            return false;
        }
        consumed += block;
        ++records;
        measure(cv::Mat(height, width, CV_8UC1, pixels.data()), left, top);
    }
}
