// Samples per second of SampleDataProcessor::ProcessData (with the time it
// spends flushing its archive to the disk) and of the project ODV export,
// for depth samples of 1 000 and of 10 000 images listing 45 size classes
// each (counts, grey levels and spreads varying as measured ones do).
// ProcessData runs with the archive deflated by libdeflate and by zlib alone,
// round after round in turn, so that both see the same machine; then the
// parts of one 10 000-image sample are timed one by one.
#include "core/FileSync.h"
#include "core/VerifiedZip.h"
#include "core/ZipEntryWriter.h"
#include "processing/OdvExport.h"
#include "processing/SampleDataProcessor.h"
#include "project/Project.h"
#include "project/SequenceHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <clocale>
#include <ctime>
#include <cstdio>
#include <vector>
#include <algorithm>

namespace {

// Every rate printed divides by this count: the project gets this many sample rows and
// ProcessSamples runs each of them once, so 10 samples in 2.0 s print as 5.0 samples/s.
const int kSamples = 10;

// A project of kSamples samples over one sequence of `images` images.
QString MakeProject(const QTemporaryDir& root, int images)
{
    // The image count is part of the folder name, so the 1 000- and 10 000-image projects lie side
    // by side in one temporary root, e.g. ".../zem6_snbench_2021_i1000".
    const QString dir = root.path() + QStringLiteral("/zem6_snbench_2021_i%1").arg(images);
    for (const char* sub : { "/config", "/meta", "/raw/seq", "/vindata" })
        QDir().mkpath(dir + sub);
    QFile f(dir + "/raw/seq/seq_data.txt");
    // An empty path is returned when the data file cannot be created.
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QByteArray hw = "HW_CONF";
    // The HW_CONF line gets these 25 values after its tag, and the ACQ_CONF line gets 21
    // placeholders, a0 to a20; both end in CRLF like the image lines.
    const char* values[25] = { "ZEM6LP0042", "CTD", "ACQ", "0", "LUX", "1", "20", "5", "P", "0.5", "64000", "500",
                               "38400", "ip", "0", "500", "8", "21", "5.3801", "1.2", "73", "0.5", "x", "y", "e" };
    for (const char* v : values)
        hw += QByteArray(",") + v;
    QByteArray acq = "ACQ_CONF";
    for (int i = 0; i < 21; ++i)
        acq += ",a" + QByteArray::number(i);
    f.write(hw + "\r\n" + acq + "\r\n");
    for (int i = 0; i < images; ++i) {
        // The key's middle number steps by 100 every 60 images and by 1 within them, so image 61
        // gives "20210612-100101-61". The next field rises from 0.00 towards 500 over the
        // sequence, e.g. 250.00 at image 500 of 1 000.
        QByteArray line = "20210612-" + QByteArray::number(100000 + (i / 60) * 100 + i % 60) + "-"
            + QByteArray::number(i) + "," + QByteArray::number(i * 500.0 / images, 'f', 2) + ",12.5,1:";
        // Counts, grey levels and spreads vary from image to image as measured ones do.
        for (int c = 0; c < 45; ++c) {
            // Unsigned multiplication wraps modulo 2^32, so r mixes image and class without a
            // random generator, and the file comes out the same on every run.
            const quint32 r = quint32(i * 2654435761u + c * 40503u);
            // Each class is four values ended by ';'. The first is 1 + 10c², which is 1 for c = 0
            // and 19 361 for c = 44. The second is r % 97, from 0 to 96. The third runs from 40.00
            // to 239.99, taken from the bits above 8. The fourth runs from 0.00 to 9.99, taken
            // from the bits above 16.
            line += QByteArray::number(1 + c * c * 10) + "," + QByteArray::number(r % 97) + ","
                + QByteArray::number(40 + (r >> 8) % 20000 / 100.0, 'f', 2) + ","
                + QByteArray::number((r >> 16) % 1000 / 100.0, 'f', 2) + ";";
        }
        f.write(line + "\r\n");
    }
    f.close();
    Project p;
    // The freshly written project is loaded only to fill its sample table, which is then saved
    // where the project's metadata header path points.
    p.Load(dir, true);
    // Samples s0 to s9 all span images 0 to images − 1 of the one sequence, so each covers the
    // whole data file; the latitude holds a non-ASCII degree sign.
    for (int s = 0; s < kSamples; ++s) {
        const uint32_t r = p.meta.AddRow();
        p.meta.SetValue(r, "profileid", QStringLiteral("s%1").arg(s));
        p.meta.SetValue(r, "filename", "seq");
        p.meta.SetValue(r, "firstimage", "0");
        p.meta.SetValue(r, "endimg", QString::number(images - 1));
        p.meta.SetValue(r, "sampletype", "D");
        p.meta.SetValue(r, "latitude", QString::fromUtf8("43°30 36"));
    }
    p.meta.SaveFile(p.GetMetaHeaderPath());
    return dir;
}

// Wall seconds, process CPU seconds as std::clock counts them, and seconds added to FileSync's
// totals, all for one ProcessSamples call.
struct Run {
    double seconds = 0;
    double cpu = 0;
    double flush = 0;
};

// kSamples samples of the project processed one after another.
bool ProcessSamples(const QString& dir, Run& run)
{
    QElapsedTimer t;
    t.start();
    const std::clock_t cpu0 = std::clock();
    // Only the difference from this reading is kept, so flushing done before this call is not
    // counted.
    const FileSync::Totals flushed = FileSync::Spent();
    for (int s = 0; s < kSamples; ++s) {
        // A fresh processor is built for each sample; the first failure returns false at once,
        // leaving run as it was.
        SampleDataProcessor proc(dir, QStringLiteral("s%1").arg(s));
        if (!proc.ProcessData())
            return false;
    }
    run.seconds = t.nsecsElapsed() / 1e9;
    run.cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    run.flush = FileSync::Spent().seconds - flushed.seconds;
    return true;
}

// Taken by value, so sorting leaves the caller's order alone. With an even count the upper middle
// is returned, so {1,2,3,4} gives 3; with three rounds it is the second smallest.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char* DeflaterName(ZipEntryWriter::Deflater d)
{
    // Both names are ten characters wide so the printed lines align; any value other than Zlib
    // prints as libdeflate.
    return d == ZipEntryWriter::Deflater::Zlib ? "zlib      " : "libdeflate";
}

// Milliseconds of one call of fn, the best of a few.
template <typename Fn>
double BestMs(Fn fn)
{
    // The first call always beats 1e30, so the result is the smallest of five timings.
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

QByteArray ReadEntry(const QString& zipPath, const QString& name)
{
    QuaZip zip(zipPath);
    QuaZipFile f(&zip);
    // An empty array comes back if the archive, the entry or its stream cannot be opened.
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name) || !f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The parts of ProcessData on one sample, one by one.
void TimeParts(const QString& dir, ZipEntryWriter::Deflater deflater)
{
    // Every archive written in this function uses the deflater passed in. The first ProcessData
    // both warms up and writes the archive whose particules.csv is then timed on its own.
    ZipEntryWriter::SetDeflater(deflater);
    SampleDataProcessor proc(dir, QStringLiteral("s0"));
    proc.ProcessData();
    const QByteArray csv = ReadEntry(proc.particuleZipPath, QStringLiteral("particules.csv"));
    // Constructing a processor is what the output prints as the project load; the processor under
    // test is not touched.
    const double load = BestMs([&] { SampleDataProcessor p(dir, QStringLiteral("s0")); });
    const double read = BestMs([&] {
        SequenceHandler seq(QStringLiteral("seq"), &proc.project);
        seq.ReadDataFile();
    });
    // Repeated on the same processor, so every timed call follows an earlier one.
    const double whole = BestMs([&] { proc.ProcessData(); });
    // The scratch archive is rewritten on each call, first by the bare entry writer, then through
    // VerifiedZip with the same single entry.
    const QString scratch = dir + QStringLiteral("/vindata/parts.zip");
    const double deflate = BestMs([&] {
        ZipEntryWriter zip(scratch);
        zip.Open();
        zip.Add(QStringLiteral("particules.csv"), csv.constData(), csv.size());
        zip.Close();
    });
    const double verified = BestMs([&] {
        VerifiedZip::Write(scratch, { { QStringLiteral("particules.csv"), csv } }, nullptr, true);
    });
    // The middle figures are differences of separate best-of-five timings. For example, whole 900,
    // read 200 and verified 300 ms print 400 ms for the csv text; with deflate at 250 ms, that
    // leaves 50 ms for read back, flush and rename.
    std::printf("  %s parts of one sample (ms): project load %.1f | ProcessData %.1f = data file read %.1f"
                " + csv text and metadata %.1f + archive %.1f (deflate and write %.1f, read back, flush"
                " and rename %.1f); particules.csv %.2f MB\n",
                DeflaterName(deflater), load, whole, read, whole - read - verified, verified, deflate,
                verified - deflate, csv.size() / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir root;
    const int rounds = 3;
    std::printf("ideal thread count %d\n", QThread::idealThreadCount());
    std::vector<ZipEntryWriter::Deflater> deflaters { ZipEntryWriter::Deflater::Zlib,
                                                      ZipEntryWriter::Deflater::Libdeflate };
    // "zlib" or "libdeflate" as argument: that one only (to profile it).
    if (argc > 1)
        deflaters = { QByteArray(argv[1]) == "zlib" ? ZipEntryWriter::Deflater::Zlib
                                                    : ZipEntryWriter::Deflater::Libdeflate };
    const int kinds = int(deflaters.size());
    for (int images : { 1000, 10000 }) {
        const QString dir = MakeProject(root, images);
        // Indexed by position in deflaters, which holds one or two entries, so two slots always
        // suffice.
        std::vector<double> seconds[2], cpu[2], flush[2];
        qint64 archiveSize[2] = { 0, 0 };
        // Rounds run outside and deflaters inside, so the kinds alternate and a change in machine
        // load reaches both.
        for (int round = 0; round < rounds; ++round) {
            for (int d = 0; d < kinds; ++d) {
                ZipEntryWriter::SetDeflater(deflaters[d]);
                Run run;
                if (!ProcessSamples(dir, run))
                    return 1;
                seconds[d].push_back(run.seconds);
                cpu[d].push_back(run.cpu);
                flush[d].push_back(run.flush);
                // The size of s0's archive after the latest run with this deflater.
                archiveSize[d] = QFileInfo(dir + "/vindata/s0/s0_Particule.zip").size();
            }
        }
        // Samples per second come from the median round: seconds {2.0, 2.5, 1.8} give 10 / 2.0 =
        // 5.0, and the best is 10 / 1.8 = 5.6.
        for (int d = 0; d < kinds; ++d) {
            // CPU time (all threads) per sample tells how busy the machine was.
            std::printf("%5d images x 45 classes, %s: ProcessData %.1f samples/s (median of %d rounds of %d; "
                        "best %.1f), %.0f ms CPU each, %.1f ms each flushing its archive to the disk; "
                        "archive %lld bytes\n",
                        images, DeflaterName(deflaters[d]), kSamples / Median(seconds[d]), rounds, kSamples,
                        kSamples / *std::min_element(seconds[d].begin(), seconds[d].end()),
                        Median(cpu[d]) * 1000 / kSamples, Median(flush[d]) * 1000 / kSamples,
                        static_cast<long long>(archiveSize[d]));
        }
        if (images == 10000) {
            for (ZipEntryWriter::Deflater d : deflaters)
                TimeParts(dir, d);
        }
        // The loops above leave the last deflater set; libdeflate is restored before the export.
        ZipEntryWriter::SetDeflater(ZipEntryWriter::Deflater::Libdeflate);

        // A project loaded after all processing runs is exported to bench_odv.txt in its results
        // folder.
        Project project;
        project.Load(dir, true);
        QElapsedTimer t;
        t.start();
        const std::clock_t cpu1 = std::clock();
        QFile file;
        OdvOpenFile(file, project.GetResultsDir().filePath("bench_odv.txt"));
        OdvWriteHeader(file);
        OdvWriteProject(file, project);
        file.close();
        // elapsed() counts whole milliseconds, and the printed rate divides kSamples by this.
        const double odvSeconds = t.elapsed() / 1000.0;
        const double odvCpu = double(std::clock() - cpu1) / CLOCKS_PER_SEC;
        std::printf("%5d images x 45 classes: project ODV export %.1f samples/s (%.0f ms CPU each)\n", images,
                    kSamples / odvSeconds, odvCpu * 1000 / kSamples);
    }
    return 0;
}
