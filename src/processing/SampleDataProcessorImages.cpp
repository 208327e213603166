#include "processing/SampleDataProcessor.h"

#include "core/FileWrite.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/SafePath.h"
#include "processing/VignetteSettings.h"
#include "processing/VindrelTable.h"
#include "processing/imgutils.h"
#include "project/SequenceHandler.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>

#include <opencv2/imgcodecs.hpp>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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

// One image source of the sample, in writing order.
struct SourceItem {
    QString name;
    int recordIndex;
    // The Warning of a name refused as a path; it is then not read.
    QString refused;
};

// One per core that this process may run on (taskset, cgroups); Qt counts
// every core of the machine.
int coresToUse()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, QThread::idealThreadCount());
}

using EntryOutput = SampleDataProcessor::EntryOutput;
using MeasureFn = std::function<EntryOutput(QuaZip& zip, const SourceItem& item)>;
using WriteFn = std::function<bool(const EntryOutput& out)>;

// Measures every item and writes each in the items' order. With more than
// one thread, the items are measured by a pool, each thread reading the
// source through its own handle, and written on the calling thread as their
// turn comes; at most a few items per thread wait, so memory stays within a
// few frames per thread. True when the run stopped before its end: cancelled,
// or write said false.
bool measureInOrder(const std::vector<SourceItem>& items, const QString& sourcePath, QuaZip& source,
                    int threads, const std::function<bool()>& cancelled, const MeasureFn& measure,
                    const WriteFn& write)
{
    const int n = int(items.size());
    auto isCancelled = [&] { return cancelled && cancelled(); };
    if (threads <= 0)
        threads = coresToUse();
    threads = std::min(threads, n);

    // One source handle per helper thread, opened here; a thread that cannot
    // have one (no file descriptor left, say) is not started.
    std::vector<std::unique_ptr<QuaZip>> handles;
    for (int t = 0; t < threads && threads > 1; ++t) {
        auto zip = std::make_unique<QuaZip>(sourcePath);
        if (!zip->open(QuaZip::mdUnzip))
            break;
        handles.push_back(std::move(zip));
    }

    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable resultReady;
    std::vector<EntryOutput> results(static_cast<size_t>(n));
    std::vector<char> done(static_cast<size_t>(n), 0);
    std::vector<std::exception_ptr> errors(static_cast<size_t>(n));
    int next = 0;
    int written = 0;
    bool stop = false;
    const int window = 2 * std::max(1, int(handles.size()));

    auto helper = [&](QuaZip* zip) {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            workReady.wait(lock, [&] { return stop || next >= n || next < written + window; });
            if (stop || next >= n)
                return;
            const int i = next++;
            lock.unlock();
            if (isCancelled()) {
                lock.lock();
                stop = true;
                resultReady.notify_all();
                workReady.notify_all();
                return;
            }
            EntryOutput out;
            std::exception_ptr error;
            try {
                out = measure(*zip, items[size_t(i)]);
            } catch (...) {
                error = std::current_exception(); // thrown again where today's run would throw it
            }
            lock.lock();
            results[size_t(i)] = std::move(out);
            errors[size_t(i)] = error;
            done[size_t(i)] = 1;
            resultReady.notify_all();
        }
    };
    std::vector<std::thread> pool;
    // However the run ends, even by an exception, the helpers stop and are
    // joined before what they use goes.
    struct Joiner {
        std::vector<std::thread>& pool;
        std::mutex& mutex;
        bool& stop;
        std::condition_variable& workReady;
        ~Joiner()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
            }
            workReady.notify_all();
            for (std::thread& t : pool)
                t.join();
        }
    } joiner { pool, mutex, stop, workReady };
    for (const auto& zip : handles) {
        try {
            pool.emplace_back(helper, zip.get());
        } catch (const std::system_error&) {
            break; // the system gives no more threads: fewer helpers
        }
    }

    if (pool.empty()) {
        for (const SourceItem& item : items)
            if (isCancelled() || !write(measure(source, item)))
                return true;
        return false;
    }
    for (int i = 0; i < n; ++i) {
        EntryOutput out;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The cancel is asked now and then while a long frame is measured.
            while (!done[size_t(i)] && !stop) {
                if (resultReady.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout
                    && isCancelled())
                    stop = true;
            }
            if (stop)
                return true;
            if (errors[size_t(i)])
                std::rethrow_exception(errors[size_t(i)]);
            out = std::move(results[size_t(i)]);
            written = i + 1;
            workReady.notify_all();
        }
        if (!write(out) || isCancelled())
            return true;
    }
    return false;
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

    error.clear();
    if (!refusedId.isEmpty())
        return Fail("ProcessImages", QStringLiteral("sample id: %1").arg(refusedId));
    if (sampleRow < 0)
        return Fail("ProcessImages", QStringLiteral("Sample not found : %1").arg(sampleId));
    const QString sequenceName = Cell(QStringLiteral("filename"));
    QString refused;
    const QString rawDir = SafePath::Join(project.path + QStringLiteral("/raw"), sequenceName, &refused);
    if (rawDir.isEmpty())
        return Fail("ProcessImages", QStringLiteral("sequence name: %1").arg(refused));
    const QString sourcePath = rawDir + QStringLiteral("/images.zip");
    QuaZip source(sourcePath);
    if (!source.open(QuaZip::mdUnzip))
        return Fail("ProcessImages", QStringLiteral("Can't open source sequence images %1").arg(sourcePath));
    SequenceHandler sequence(sequenceName, &project);
    if (!sequence.ReadDataFile())
        return Fail("ProcessImages", QStringLiteral("unable to load sequence file : %1").arg(sequenceName));
    int first = 0;
    int last = 0;
    if (!ImageRange(sequence, first, last))
        return Fail("ProcessImages", QStringLiteral("Invalid first/last value :%1->%2").arg(first).arg(last));
    VignetteSettings settings;
    const bool withSettings = settings.Load(project.path + QStringLiteral("/config/compute_vignette.txt"));
    if (withSettings && !VignetteSettings::IsValidScaleBar(settings.scaleBar))
        return Fail("ProcessImages", QStringLiteral("Invalid scalebarsize_mm value %1").arg(settings.scaleBar));

    // The object table waits in a temporary file until the vignettes are
    // in: unbuffered, in blocks, so that a full disk gives its reason
    // (QTemporaryFile's own open(OpenMode) is reached through QFile's); the
    // first failure stays.
    QTemporaryFile table;
    if (!static_cast<QFile&>(table).open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return Fail("ProcessImages", QStringLiteral("unable to create the object table vindrel_%1.tsv in %2: %3")
                                         .arg(sampleId, QFileInfo(table.fileTemplate()).path(), table.errorString()));
    // The former archive stays in place until the new one is complete and
    // read back.
    VerifiedZip::Stream archive(imagesZipPath);
    if (!archive.Open())
        return Fail("ProcessImages", QStringLiteral("unable to write %1: %2").arg(imagesZipPath, archive.Error()));
    FileWrite::Blocks tableBlocks(table);
    const auto toTable = [&tableBlocks](const QByteArray& line) { tableBlocks.Add(line); };
    if (withSettings)
        archive.Add(QStringLiteral("compute_vignette.txt"),
                    settings.bytes + "\r\nPixel_Size=" + confValue(sequence.GetHwConf(), "Pixel_Size"));
    toTable(VindrelTable::NameLine(withSettings));
    toTable(VindrelTable::TypeLine(withSettings));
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

    // The sample's image sources in writing order; a refused name keeps its
    // place for its Warning.
    std::vector<SourceItem> items;
    for (const Listed& e : entries) {
        if (!isImageSource(e.name))
            continue;
        const auto key = sequence.keyIndex.find(imageKey(e.name));
        if (key == sequence.keyIndex.end() || key->second < first || key->second > last)
            continue;
        QString why;
        if (!SafePath::Check(e.name, &why, true))
            items.push_back({ e.name, key->second, QStringLiteral("%1 skipped: %2").arg(e.name, why) });
        else
            items.push_back({ e.name, key->second, QString() });
    }

    int count = 0;
    auto write = [&](const EntryOutput& out) {
        if (out.opened)
            ++count;
        for (const EntryOutput::Vignette& v : out.vignettes) {
            toTable(v.line);
            if (!v.deflated.slices.empty())
                archive.AddDeflated(Latin1(v.pngName), v.deflated);
            else
                archive.Add(Latin1(v.pngName), reinterpret_cast<const char*>(v.png.data()), qint64(v.png.size()));
        }
        for (const QString& warning : out.warnings)
            Trace(PelTraceMgrLevel::Warning, warning);
        return !archive.Failed();
    };
    auto measure = [&](QuaZip& zip, const SourceItem& item) {
        EntryOutput out;
        if (!item.refused.isEmpty()) {
            out.warnings.push_back(item.refused);
            return out;
        }
        if (!zip.setCurrentFile(item.name, QuaZip::csSensitive))
            return out;
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return out;
        out.opened = true;
        try {
            Process1File(item.name.toLatin1(), entry, out, sequence, samplePart, item.recordIndex);
        } catch (const std::exception& ex) {
            out.warnings.push_back(
                QStringLiteral("%1 Exception : %2").arg(item.name, QString::fromLocal8Bit(ex.what())));
        } catch (...) {
            out.warnings.push_back(QStringLiteral("%1 Exception inconnue").arg(item.name));
        }
        entry.close();
        return out;
    };
    const bool stopped = measureInOrder(items, sourcePath, source, threads, cancelled, measure, write);
    if (stopped && !archive.Failed()) {
        // Stopped on request (the stop action, SIGTERM): nothing went wrong.
        Trace(PelTraceMgrLevel::Warning, QStringLiteral("SampleDataProcessor::ProcessImages cancelled"));
        return false;
    }

    QByteArray tableBytes;
    QString tableError;
    if (!tableBlocks.Flush())
        tableError = tableBlocks.Error();
    else if (!table.seek(0) || (tableBytes = table.readAll(), table.error() != QFileDevice::NoError))
        tableError = table.errorString();
    QString why;
    if (!tableError.isEmpty()) {
        why = QStringLiteral("unable to write the object table vindrel_%1.tsv: %2").arg(sampleId, tableError);
    } else {
        archive.Add(QStringLiteral("vindrel_%1.tsv").arg(sampleId), tableBytes);
        archive.Commit(true, &why);
    }
    if (!why.isEmpty() || archive.Failed())
        return Fail("ProcessImages", why.isEmpty() ? archive.Error() : why);
    const qint64 ms = timer.elapsed();
    Trace(PelTraceMgrLevel::Information, QStringLiteral("Processed %1 input files in %2ms, avg %3ms/image")
                                             .arg(count)
                                             .arg(ms)
                                             .arg(count > 0 ? double(ms) / count : -1.0));
    return true;
}

bool SampleDataProcessor::Process1File(const QByteArray& entryName, QuaZipFile& source, EntryOutput& out,
                                       const SequenceHandler& sequence, const QByteArray& samplePart,
                                       int recordIndex) const
{
    const SequenceHandler::ConfMap hw = sequence.GetHwConf();
    const SequenceHandler::ConfMap acq = sequence.GetAcqConf();
    const int threshold = confValue(hw, "Threshold").trimmed().toInt();
    const int minimumSize = confValue(acq, "Vignetting_lower_limit_size").trimmed().toInt();
    const QString name = Latin1(entryName);
    const QByteArray base = entryName.left(entryName.size() - 4);
    auto warn = [&](const QString& text) {
        out.warnings.push_back(text);
        return false;
    };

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
        // Deflated here, on the measuring thread, so that the thread that
        // writes only writes: the same bytes as the archive's own deflate.
        ZipEntryWriter::Deflated deflated;
        if (ZipEntryWriter::Deflate(reinterpret_cast<const char*>(png.data()), qint64(png.size()), deflated, true))
            png = std::vector<uchar>();
        out.vignettes.push_back({ pngName, std::move(png), std::move(deflated), std::move(line) });
    };

    const qint64 size = source.usize();
    const bool pngFrame = entryName.endsWith("png");
    if (pngFrame || size == kFrameRecordSize) {
        const QByteArray bytes = source.readAll();
        cv::Mat frame;
        if (pngFrame) {
            frame = cv::imdecode(cv::Mat(1, bytes.size(), CV_8UC1, const_cast<char*>(bytes.constData())),
                                 cv::IMREAD_GRAYSCALE);
            if (frame.empty())
                return warn(QStringLiteral("%1 unable to decode the image").arg(name));
        } else {
            const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
            const int width = bytes.size() >= 8 ? le16(p + 4) : 0;
            const int height = bytes.size() >= 8 ? le16(p + 6) : 0;
            if (qint64(bytes.size()) != 8 + qint64(width) * height)
                return warn(QStringLiteral("%1 invalid image size in Process1File/Big vig").arg(name));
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
        if (got < 8)
            return warn(QStringLiteral("%1 Invalid header 1").arg(name));
        const int left = le16(header);
        const int top = le16(header + 2);
        const int width = le16(header + 4);
        const int height = le16(header + 6);
        if (width == 0 || height == 0)
            return warn(QStringLiteral("%1 Invalid header width or height =0").arg(name));
        // A block longer than the entry claims to hold is refused at once;
        // as the claim itself may be false, memory follows what arrives.
        const qint64 block = qint64(width) * height;
        if (block > size - consumed)
            return warn(QStringLiteral("%1 Invalid header 2").arg(name));
        if (!readBlock(source, pixels, block))
            return warn(QStringLiteral("%1 Invalid header 2").arg(name));
        consumed += block;
        ++records;
        measure(cv::Mat(height, width, CV_8UC1, pixels.data()), left, top);
    }
}
