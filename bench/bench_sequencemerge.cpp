// The sequence merge and the vignette viewer on large projects:
//  1. the merge of two sequences of 1 000 full-size PNG frames each, next to
//     a plain copy of their two archives, with the longest stall of the GUI
//     thread during the dialog's merge;
//  2. the merge dialog's list refresh over 200 sequences of 5 000 records;
//  3. one viewer page on an archive of 100 000 entries.
// Runs offscreen; the files go to a temporary folder (about 9 GB at the peak:
// the two sources and the merged archive).
// "--quick" runs a tenth of each size; "--pictures=PREFIX" saves pictures of
// the dialog's two tabs and of the viewer as PREFIX-*.png.
#include "project/Project.h"
#include "project/ZipEntryWriter.h"
#include "project/modelPrjSeq.h"
#include "sampletools/DlgMergeSequence.h"
#include "sampletools/DlgViewVignettes.h"
#include "sampletools/SequenceMerge.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// A zip entry compressed ahead of time: raw deflate bytes together with the CRC-32 and size of the
// uncompressed data. AddRaw needs these to store the entry without compressing it again.
struct Stored {
    QByteArray deflated;
    quint32 crc = 0;
    qint64 size = 0;
};

// The CRC is taken over the uncompressed input. The negative window bits make deflate produce a
// raw stream with no zlib header, which is the form a zip entry holds.
Stored Deflate(const QByteArray& data)
{
    Stored s;
    s.size = data.size();
    s.crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
    z_stream zs {};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case output size, so a single Z_FINISH call finishes the
    // stream. The buffer is then trimmed to total_out.
    s.deflated.resize(int(deflateBound(&zs, uLong(data.size()))));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(s.deflated.data());
    zs.avail_out = uInt(s.deflated.size());
    deflate(&zs, Z_FINISH);
    s.deflated.resize(int(zs.total_out));
    deflateEnd(&zs);
    return s;
}

QByteArray Png(const cv::Mat& image, bool huffmanOnly)
{
    std::vector<uchar> bytes;
    std::vector<int> params;
    if (huffmanOnly)
        params = { cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_HUFFMAN_ONLY };
    cv::imencode(".png", image, bytes, params);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// A camera frame as the instrument takes them: a dark, noisy background with
// a few bright particles, stored as the download stores it.
QByteArray Frame(int seed)
{
    // Each frame is 2464 by 2056 with background values of 8..14. It gets 60 filled discs of
    // radius 3..14 and brightness 120..219, with centres inside 2400 by 2000.
    cv::Mat frame(2056, 2464, CV_8UC1);
    std::mt19937 random { unsigned(seed) };
    std::uniform_int_distribution<int> noise(8, 14);
    for (int r = 0; r < frame.rows; ++r)
        for (int c = 0; c < frame.cols; ++c)
            frame.at<uchar>(r, c) = uchar(noise(random));
    for (int p = 0; p < 60; ++p)
        cv::circle(frame, cv::Point(int(random() % 2400), int(random() % 2000)), 3 + int(random() % 12),
                   cv::Scalar(120 + int(random() % 100)), -1);
    return Png(frame, true);
}

// Entries cycle through the blobs, so 1000 entries made from 4 blobs reuse each blob 250 times.
// Names are the prefix plus a six-digit index, for example img/seqA_000042.png. An open or close
// failure is fatal.
void WriteArchive(const QString& path, const QString& prefix, int count, const QList<Stored>& blobs,
                  bool withTables = false)
{
    ZipEntryWriter zip(path);
    if (!zip.Open())
        qFatal("cannot create %s", qPrintable(path));
    // A sample's archive holds its object table and settings besides the vignettes.
    if (withTables)
        for (const char* name : { "vindrel_S1.tsv", "compute_vignette.txt" })
            zip.Add(QLatin1String(name), "table", 5);
    for (int i = 0; i < count; ++i) {
        const Stored& b = blobs[i % blobs.size()];
        zip.AddRaw(QStringLiteral("%1%2.png").arg(prefix).arg(i, 6, 10, QLatin1Char('0')), b.deflated, b.crc, b.size,
                   Z_DEFLATED, QDateTime::currentDateTime());
    }
    if (!zip.Close())
        qFatal("cannot write %s: %s", qPrintable(path), qPrintable(zip.Error()));
}

void WriteDataFile(const QString& path, int records, int firstSecond, int classes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
    QByteArray hw = "HW_CONF";
    for (int i = 0; i < 25; ++i)
        hw += ",v" + QByteArray::number(i);
    f.write(hw + "\r\nACQ_CONF,ACQ_STD,1,2.5,10,1,5,2,0,1,12,1,40,0.3,10,5,0,1,10,50,op@example.org,0\r\n");
    for (int i = 0; i < records; ++i) {
        // The clock advances one second every two records, counted from firstSecond. For 1000
        // frames, seqA runs from 10:00:00 to 10:08:19 and seqB starts at 10:16:40.
        const QTime t = QTime(0, 0).addSecs(firstSecond + i / 2);
        QByteArray line = "20210612-" + t.toString("HHmmss").toLatin1() + "-" + QByteArray::number(i) + ","
            + QByteArray::number(i * 0.01, 'f', 2) + ",12.5," + (i % 10 ? "1:" : "0:");
        for (int c = 0; c < classes; ++c)
            line += QByteArray::number(64 + c * 17) + "," + QByteArray::number((i + c) % 97) + ","
                + QByteArray::number(100 + c * 0.5, 'f', 1) + ",0.25;";
        f.write(line + "\r\n");
    }
}

// The longest gap between two ticks of a 5 ms timer on the GUI thread.
class StallMeter {
public:
    // The gap is measured only when the timer fires. A thread that never returns to its event loop
    // therefore shows up as one long gap.
    StallMeter()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void Start()
    {
        // longest and last are reset before the timer restarts, so a previous measurement never
        // carries over.
        longest = 0;
        clock.start();
        last = 0;
        timer.start(5);
    }
    qint64 Stop()
    {
        timer.stop();
        // The time since the last tick is also counted, so a stall that lasts until Stop is not
        // lost. With 5 ms ticks, even an idle thread reports about 5 ms.
        return std::max(longest, clock.elapsed() - last);
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

double Seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is forced, so the dialogs are built and grabbed without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int scale = quick ? 10 : 1;
    QString pictures;
    for (const QString& a : app.arguments())
        if (a.startsWith(QLatin1String("--pictures=")))
            pictures = a.mid(11);
    QTemporaryDir root;
    const QString projectPath = root.path() + "/zem6_sn042_2024_bench";
    for (const char* sub : { "config", "raw", "meta" })
        QDir().mkpath(projectPath + "/" + sub);
    g_Project = new Project(nullptr);
    g_Project->Load(projectPath, true);
    modelPrjSeq page;
    DlgMergeSequence::Host host;
    // The dialog reads its rows through these callbacks. pageRows copies the page's current rows,
    // and reloadPage rereads them from the project folder.
    host.pageRows = [&page] {
        QList<PrjSeqRow> rows;
        for (int r = 0; r < page.rowCount(); ++r)
            rows << *page.Row(r);
        return rows;
    };
    host.reloadPage = [&page] { page.Load(g_Project->path); };
    DlgMergeSequence::SetHost(host);
    StallMeter stall;

    // 1. Merge of two sequences of frames.
    const int frames = 1000 / scale;
    QList<Stored> blobs;
    qint64 frameBytes = 0;
    // Only four distinct frames are encoded and deflated; the archives cycle through them.
    // frameBytes / 4 is therefore the average PNG size.
    for (int i = 0; i < 4; ++i) {
        const QByteArray png = Frame(i);
        frameBytes += png.size();
        blobs << Deflate(png);
    }
    for (const char* s : { "seqA", "seqB" }) {
        const QString folder = projectPath + "/raw/" + s;
        QDir().mkpath(folder);
        // s[3] is the letter after seq. seqB's records start frames seconds after seqA's, leaving
        // a gap after seqA ends.
        WriteDataFile(folder + "/" + s + "_data.txt", frames, s[3] == 'A' ? 36000 : 36000 + frames, 15);
        WriteArchive(folder + "/images.zip", QStringLiteral("img/%1_").arg(QLatin1String(s)), frames, blobs);
    }
    const qint64 archiveBytes = QFileInfo(projectPath + "/raw/seqA/images.zip").size();
    std::printf("Merge: 2 sequences of %d PNG frames (%.1f MB a frame, %.0f MB an archive)\n", frames,
                double(frameBytes) / 4 / 1e6, double(archiveBytes) / 1e6);

    // Both timings include writing their data to the disk; three rounds,
    // copy and merge in turn, the merge undone after each.
    page.Load(projectPath);
    // The dialog is shown once before the rounds, so g_DlgMergeSequence exists for every round.
    DlgMergeSequence::Show(nullptr);
    QElapsedTimer t;
    std::vector<double> copyTimes, mergeTimes;
    qint64 mergeStall = 0;
    for (int round = 0; round < 3; ++round) {
        const QString copies = root.path() + "/copies";
        QDir().mkpath(copies);
        ::sync();
        t.start();
        for (const char* s : { "seqA", "seqB" })
            QFile::copy(projectPath + "/raw/" + s + "/images.zip", copies + "/" + s + ".zip");
        ::sync();
        copyTimes.push_back(Seconds(t));
        QDir(copies).removeRecursively();

        ::sync();
        stall.Start();
        t.start();
        const bool merged = g_DlgMergeSequence->MergeSequences("seqA_Merged-002", { "seqA", "seqB" });
        // The printed stall is the longest of the three rounds, not the median.
        mergeStall = std::max(mergeStall, stall.Stop());
        ::sync();
        mergeTimes.push_back(Seconds(t));
        if (!merged)
            qFatal("the merge failed");
        QDir(projectPath + "/raw/seqA_Merged-002").removeRecursively();
        // After the merged folder is deleted, the UsedForMerge suffix is removed from both
        // sources, so the next round finds seqA and seqB again.
        SequenceMerge::RemoveUsedSuffix(SequenceMerge::ContextOf(*g_Project, nullptr),
                                        { "seqA_UsedForMerge", "seqB_UsedForMerge" });
    }
    std::sort(copyTimes.begin(), copyTimes.end());
    std::sort(mergeTimes.begin(), mergeTimes.end());
    // With three sorted timings, index 1 is the median and indices 0 and 2 are the range.
    std::printf("  plain copy of the two archives: %.2f s (median of 3; %.2f to %.2f)\n", copyTimes[1], copyTimes[0],
                copyTimes[2]);
    std::printf("  merge through the dialog: %.2f s (median of 3; %.2f to %.2f), %.2f x the copy; "
                "longest GUI stall %lld ms\n",
                mergeTimes[1], mergeTimes[0], mergeTimes[2], mergeTimes[1] / copyTimes[1],
                static_cast<long long>(mergeStall));
    // The raw folder is emptied so the list refresh sees only the sequences written next.
    QDir(projectPath + "/raw").removeRecursively();
    QDir().mkpath(projectPath + "/raw");

    // 2. List refresh.
    const int sequences = 200 / scale;
    for (int s = 0; s < sequences; ++s) {
        // Names alternate between the 20210610 and 20210611 prefixes with a six-digit index, for
        // example 20210611-000007 for s = 7.
        const QString name = QStringLiteral("2021061%1-%2").arg(s % 2).arg(s, 6, 10, QLatin1Char('0'));
        QDir().mkpath(projectPath + "/raw/" + name);
        WriteDataFile(projectPath + "/raw/" + name + "/" + name + "_data.txt", 5000, s * 2600, 15);
    }
    // The page is reloaded because the sequences it last loaded are gone.
    page.Load(projectPath);
    stall.Start();
    t.start();
    g_DlgMergeSequence->RefreshList();
    const double refreshSeconds = Seconds(t);
    const qint64 refreshStall = stall.Stop();
    std::printf("List refresh: %d sequences of 5000 records (15 classes a line): %.2f s; longest GUI stall %lld ms\n",
                sequences, refreshSeconds, static_cast<long long>(refreshStall));
    if (!pictures.isEmpty()) {
        // Tab 1 is grabbed as the manual picture, then tab 0 is restored.
        auto* tabs = g_DlgMergeSequence->findChild<QTabWidget*>("tabWidget");
        g_DlgMergeSequence->grab().save(pictures + "-merge-automatic.png");
        tabs->setCurrentIndex(1);
        g_DlgMergeSequence->grab().save(pictures + "-merge-manual.png");
        tabs->setCurrentIndex(0);
    }
    QDir(projectPath + "/raw").removeRecursively();

    // 3. Viewer page.
    const int entries = 100000 / scale;
    QList<Stored> vignettes;
    for (int i = 0; i < 16; ++i)
        vignettes << Deflate(Png(cv::Mat(40 + i * 7, 60 + i * 5, CV_8UC1, cv::Scalar(30 + i * 10)), false));
    const QString sampleZip = g_Project->GetImagesZipPath("S1");
    QDir().mkpath(QFileInfo(sampleZip).path());
    // entries - 2 vignettes plus the two tables make exactly entries entries in the archive.
    WriteArchive(sampleZip, QStringLiteral("vig_"), entries - 2, vignettes, true);
    t.start();
    DlgViewVignettes::Show("S1");
    const double openSeconds = Seconds(t);
    if (!pictures.isEmpty())
        g_DlgViewVignettes->grab().save(pictures + "-viewer.png");
    // Every page in turn, as "Next page" shows them.
    auto* next = g_DlgViewVignettes->findChild<QPushButton*>("btNextPage");
    // Pages hold 9 vignettes, so this is ceil((entries - 2) / 9). For 100 000 entries that gives
    // 99 998 vignettes on 11 111 pages, the last page holding 8.
    const int pages = (entries - 3) / 9 + 1;
    double longest = 0;
    double total = 0;
    // The viewer opens on page one, so pages - 1 clicks reach the last page.
    for (int p = 1; p < pages; ++p) {
        t.start();
        next->click();
        const double s = Seconds(t);
        longest = std::max(longest, s);
        total += s;
    }
    const QString position = g_DlgViewVignettes->findChild<QLabel*>("label_position")->text();
    // Straight to the last page of an archive just opened: the whole directory is read.
    DlgViewVignettes::Show("S1");
    t.start();
    // The argument is (pages - 1) * 9, the first index of the last page. For example, it is 99 990
    // for 100 000 entries.
    g_DlgViewVignettes->ShowPage((entries - 3) / 9 * 9);
    const double jumpSeconds = Seconds(t);
    // The average divides the total by the pages - 1 clicks, not by pages.
    std::printf("Viewer on %d entries: opening with its first page %.1f ms; Next page over all %d pages: "
                "%.2f ms on average, %.1f ms at most (ends on %s); the last page straight after opening %.0f ms\n",
                entries, openSeconds * 1000, pages, total / (pages - 1) * 1000, longest * 1000, qPrintable(position),
                jumpSeconds * 1000);
    return 0;
}
