// Samples per second of SampleDataProcessor::ProcessData (with the time it
// spends flushing its archive to the disk) and of the project ODV export,
// for depth samples of 1 000 and of 10 000 images listing 45 size classes
// each (counts, grey levels and spreads varying as measured ones do).
#include "core/FileSync.h"
#include "processing/OdvExport.h"
#include "processing/SampleDataProcessor.h"
#include "project/Project.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <clocale>
#include <ctime>
#include <cstdio>

namespace {

const int kSamples = 10;

// A project of kSamples samples over one sequence of `images` images.
QString MakeProject(const QTemporaryDir& root, int images)
{
    const QString dir = root.path() + QStringLiteral("/zem6_snbench_2021_i%1").arg(images);
    for (const char* sub : { "/config", "/meta", "/raw/seq", "/vindata" })
        QDir().mkpath(dir + sub);
    QFile f(dir + "/raw/seq/seq_data.txt");
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QByteArray hw = "HW_CONF";
    const char* values[25] = { "ZEM6LP0042", "CTD", "ACQ", "0", "LUX", "1", "20", "5", "P", "0.5", "64000", "500",
                               "38400", "ip", "0", "500", "8", "21", "5.3801", "1.2", "73", "0.5", "x", "y", "e" };
    for (const char* v : values)
        hw += QByteArray(",") + v;
    QByteArray acq = "ACQ_CONF";
    for (int i = 0; i < 21; ++i)
        acq += ",a" + QByteArray::number(i);
    f.write(hw + "\r\n" + acq + "\r\n");
    for (int i = 0; i < images; ++i) {
        QByteArray line = "20210612-" + QByteArray::number(100000 + (i / 60) * 100 + i % 60) + "-"
            + QByteArray::number(i) + "," + QByteArray::number(i * 500.0 / images, 'f', 2) + ",12.5,1:";
        // Counts, grey levels and spreads vary from image to image as measured ones do.
        for (int c = 0; c < 45; ++c) {
            const quint32 r = quint32(i * 2654435761u + c * 40503u);
            line += QByteArray::number(1 + c * c * 10) + "," + QByteArray::number(r % 97) + ","
                + QByteArray::number(40 + (r >> 8) % 20000 / 100.0, 'f', 2) + ","
                + QByteArray::number((r >> 16) % 1000 / 100.0, 'f', 2) + ";";
        }
        f.write(line + "\r\n");
    }
    f.close();
    Project p;
    p.Load(dir, true);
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir root;
    for (int images : { 1000, 10000 }) {
        const QString dir = MakeProject(root, images);
        QElapsedTimer t;
        t.start();
        const std::clock_t cpu0 = std::clock();
        const FileSync::Totals flushed = FileSync::Spent();
        for (int s = 0; s < kSamples; ++s) {
            SampleDataProcessor proc(dir, QStringLiteral("s%1").arg(s));
            if (!proc.ProcessData())
                return 1;
        }
        const double processSeconds = t.elapsed() / 1000.0;
        const double processCpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
        const double flushSeconds = FileSync::Spent().seconds - flushed.seconds;

        Project project;
        project.Load(dir, true);
        t.restart();
        const std::clock_t cpu1 = std::clock();
        QFile file;
        OdvOpenFile(file, project.GetResultsDir().filePath("bench_odv.txt"));
        OdvWriteHeader(file);
        OdvWriteProject(file, project);
        file.close();
        const double odvSeconds = t.elapsed() / 1000.0;
        const double odvCpu = double(std::clock() - cpu1) / CLOCKS_PER_SEC;
        // CPU time (all threads) per sample tells how busy the machine was.
        std::printf("%5d images x 45 classes: ProcessData %.1f samples/s (%.0f ms CPU each, %.1f ms each "
                    "flushing its archive to the disk), project ODV export %.1f samples/s (%.0f ms CPU each)\n",
                    images, kSamples / processSeconds, processCpu * 1000 / kSamples, flushSeconds * 1000 / kSamples,
                    kSamples / odvSeconds, odvCpu * 1000 / kSamples);
    }
    return 0;
}
