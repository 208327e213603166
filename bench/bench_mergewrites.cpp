// What a merge costs beside a plain copy of the files it reads: three
// sequences, each a data file of 100 000 image lines and an images.zip of
// about 100 MB, are merged, and the same files copied with QFile::copy; then
// three sequences of the same data files without images, to show the data
// file's and the log's share. Both timings include writing to the disk
// (sync before and after); three rounds, median shown. The write calls of
// each merge are counted from /proc/self/io (syscw). Last, the object
// table of "Process Images" as it is written: 100 000 lines of 1 KB, one
// write call a line against lines gathered in blocks.
// Files go to a temporary folder (about 1.3 GB at the peak).
// "--quick" runs a tenth of each size.
#include "core/FileWrite.h"
#include "core/ZipEntryWriter.h"
#include "sampletools/SequenceMerge.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTemporaryDir>
#include <QTime>

#include <zlib.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// Write calls made by this process so far.
long long WriteCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

void WriteDataFile(const QString& path, int records, int firstSecond)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
    QByteArray text = "HW_CONF,ZEM6LP0042,CTD,ACQ_STD,0,LUX0007,1,20,5,P1234,0.5,64000,500,38400,192.168.0.128,0,500,"
                      "8,21,0.0032,1.36,73,0.56,20200115,20210301,op@example.org\r\n"
                      "ACQ_CONF,ACQ_STD,1,2.5,10,1,5,2,0,1,12,1,40,0.3,10,5,0,1,10,50,op@example.org,0\r\n";
    for (int i = 0; i < records; ++i) {
        const QTime t = QTime(0, 0).addSecs((firstSecond + i / 2) % 86400);
        text += "20210612-" + t.toString("HHmmss").toLatin1() + "-" + QByteArray::number(i) + ","
            + QByteArray::number(i * 0.01, 'f', 2) + ",12.5," + (i % 10 ? "1:" : "0:") + "64,"
            + QByteArray::number(i % 97) + ",120.5,0.25;\r\n";
    }
    if (f.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Entries of random bytes, stored: the archive is as large as its images.
void WriteArchive(const QString& path, int entries, int entryBytes, int seed)
{
    std::mt19937 random { unsigned(seed) };
    ZipEntryWriter zip(path);
    if (!zip.Open())
        qFatal("cannot create %s", qPrintable(path));
    QByteArray data(entryBytes, Qt::Uninitialized);
    for (int i = 0; i < entries; ++i) {
        for (int b = 0; b < data.size(); b += 4) {
            const quint32 r = random();
            std::copy_n(reinterpret_cast<const char*>(&r), std::min(4, data.size() - b), data.data() + b);
        }
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        zip.AddRaw(QStringLiteral("images/20210612-%1_1.png").arg(i, 6, 10, QLatin1Char('0')), data, crc, data.size(),
                   0, QDateTime::currentDateTime());
    }
    if (!zip.Close())
        qFatal("cannot write %s: %s", qPrintable(path), qPrintable(zip.Error()));
}

double Seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

struct Figures {
    std::vector<double> copy;
    std::vector<double> merge;
    long long writes = 0;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Three rounds of: a plain copy of files, then the merge of sources into
// destination, undone after it.
Figures Measure(const QString& project, const QStringList& files, const QString& destination,
                const QStringList& sources)
{
    Figures f;
    const QString raw = project + "/raw";
    for (int round = 0; round < 3; ++round) {
        const QString copies = QDir::cleanPath(project + "/../copies");
        QDir().mkpath(copies);
        ::sync();
        QElapsedTimer t;
        t.start();
        int n = 0;
        for (const QString& file : files)
            if (!QFile::copy(file, copies + "/" + QString::number(n++)))
                qFatal("cannot copy %s", qPrintable(file));
        ::sync();
        f.copy.push_back(Seconds(t));
        QDir(copies).removeRecursively();

        ::sync();
        const long long before = WriteCalls();
        t.start();
        QString error;
        if (!SequenceMerge::Write(project, destination, sources, &error))
            qFatal("the merge failed: %s", qPrintable(error));
        ::sync();
        f.merge.push_back(Seconds(t));
        f.writes = WriteCalls() - before;
        QDir(raw + "/" + destination).removeRecursively();
        SequenceMerge::Context context;
        context.projectPath = project;
        QStringList used;
        for (const QString& s : sources)
            used << s + SequenceMerge::UsedSuffix;
        if (!SequenceMerge::RemoveUsedSuffix(context, used).isEmpty())
            qFatal("the merge could not be undone");
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int scale = app.arguments().contains(QStringLiteral("--quick")) ? 10 : 1;
    const int lines = 100000 / scale;
    const int entries = 100 / scale;
    const int entryBytes = 1000 * 1000;

    QTemporaryDir root;
    const QString project = root.path() + "/zem6_sn042_2024_bench";
    QStringList withImages, dataOnly, allFiles, dataFiles;
    for (int k = 0; k < 3; ++k) {
        const QString s = QStringLiteral("seq%1").arg(QChar('A' + k));
        const QString d = QStringLiteral("data%1").arg(QChar('A' + k));
        for (const QString& name : { s, d }) {
            QDir().mkpath(project + "/raw/" + name);
            WriteDataFile(project + "/raw/" + name + "/" + name + "_data.txt", lines, 36000 + k * lines);
        }
        WriteArchive(project + "/raw/" + s + "/images.zip", entries, entryBytes, k);
        withImages << s;
        dataOnly << d;
        allFiles << project + "/raw/" + s + "/" + s + "_data.txt" << project + "/raw/" + s + "/images.zip";
        dataFiles << project + "/raw/" + d + "/" + d + "_data.txt";
    }
    const double dataMB = double(QFileInfo(dataFiles[0]).size()) / 1e6;
    const double zipMB = double(QFileInfo(project + "/raw/seqA/images.zip").size()) / 1e6;
    std::printf("Three sequences, each a data file of %d lines (%.1f MB) and images.zip of %.0f MB\n", lines, dataMB,
                zipMB);

    const Figures whole = Measure(project, allFiles, "seqA_Merged-003", withImages);
    std::printf("  plain copy of the six files: %.2f s (median of 3)\n", Median(whole.copy));
    std::printf("  merge: %.2f s (median of 3; %.2f to %.2f), %.2f x the copy; %lld write calls\n", Median(whole.merge),
                *std::min_element(whole.merge.begin(), whole.merge.end()),
                *std::max_element(whole.merge.begin(), whole.merge.end()), Median(whole.merge) / Median(whole.copy),
                whole.writes);

    const Figures data = Measure(project, dataFiles, "dataA_Merged-003", dataOnly);
    std::printf("The same data files without images\n");
    std::printf("  plain copy of the three data files: %.2f s (median of 3)\n", Median(data.copy));
    std::printf("  merge (data file and log): %.2f s (median of 3; %.2f to %.2f), %.2f x the copy; %lld write calls\n",
                Median(data.merge), *std::min_element(data.merge.begin(), data.merge.end()),
                *std::max_element(data.merge.begin(), data.merge.end()), Median(data.merge) / Median(data.copy),
                data.writes);

    // The object table: a temporary file, unbuffered, a line per vignette.
    const QByteArray line = QByteArray(1022, 'v') + "\r\n";
    for (bool gathered : { false, true }) {
        std::vector<double> times;
        long long writes = 0;
        for (int round = 0; round < 3; ++round) {
            QTemporaryFile table(root.path() + "/table.XXXXXX");
            if (!static_cast<QFile&>(table).open(QIODevice::ReadWrite | QIODevice::Unbuffered))
                qFatal("cannot create the table");
            const long long before = WriteCalls();
            QElapsedTimer t;
            t.start();
            FileWrite::Blocks blocks(table);
            bool ok = true;
            for (int i = 0; i < lines; ++i)
                ok = (gathered ? blocks.Add(line) : FileWrite::All(table, line)) && ok;
            if (!ok || !blocks.Flush())
                qFatal("cannot write the table");
            times.push_back(Seconds(t));
            writes = WriteCalls() - before;
        }
        std::printf("Object table of %d lines of 1 KB, %s: %.3f s (median of 3); %lld write calls\n", lines,
                    gathered ? "in blocks" : "a write call a line", Median(times), writes);
    }
    return 0;
}
