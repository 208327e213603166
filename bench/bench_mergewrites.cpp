// What a merge costs beside a plain copy of the files it reads: three
// sequences, each a data file of 100 000 image lines and an images.zip of
// about 100 MB, are merged, and the same files copied with QFile::copy; then
// three sequences of the same data files without images, to show the data
// file's and the log's share. Both timings include writing to the disk
// (sync before and after); three rounds, median shown. The write calls of
// each merge are counted from /proc/self/io (syscw). Last, the object
// table of "Process Images" as it is written: 100 000 lines of 1 KB, one
// write call a line against lines gathered in blocks. Then a damaged data
// file, one line of 128 MiB of NULs without a line end, merged after a short
// one: its time beside a plain copy of the two files. The peak resident
// memory of each merge and each copy is the kernel's high-water mark, reset
// before each.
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

// The number after key in a file of /proc/self, -1 when it cannot be read.
long long ProcValue(const char* file, const QByteArray& key)
{
    QFile f(QStringLiteral("/proc/self/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Write calls made by this process so far.
long long WriteCalls()
{
    return ProcValue("io", "syscw:");
}

// The peak resident memory from now on is measured from the current one,
// returned in MB.
double ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
    return double(ProcValue("status", "VmRSS:")) * 1024 / 1e6;
}

// The peak resident memory since ResetPeak, in MB.
double PeakMB()
{
    return double(ProcValue("status", "VmHWM:")) * 1024 / 1e6;
}

// One line of NULs without a line end, as a file cut by a damaged card.
void WriteOneLineFile(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
    const QByteArray block(1 << 20, '\0');
    for (qint64 done = 0; done < bytes; done += block.size())
        if (f.write(block.constData(), std::min<qint64>(block.size(), bytes - done)) < 0)
            qFatal("cannot write %s", qPrintable(path));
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
    double copyPeak = 0; // MB, the largest of the rounds
    double mergePeak = 0;
    double resident = 0; // MB, before the last merge
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Print(const char* copied, const char* merged, const Figures& f)
{
    std::printf("  plain copy of %s: %.2f s (median of 3); peak resident memory %.0f MB\n", copied, Median(f.copy),
                f.copyPeak);
    std::printf("  %s: %.2f s (median of 3; %.2f to %.2f), %.2f x the copy; %lld write calls; "
                "peak resident memory %.0f MB (%.0f MB before it)\n",
                merged, Median(f.merge), *std::min_element(f.merge.begin(), f.merge.end()),
                *std::max_element(f.merge.begin(), f.merge.end()), Median(f.merge) / Median(f.copy), f.writes,
                f.mergePeak, f.resident);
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
        ResetPeak();
        QElapsedTimer t;
        t.start();
        int n = 0;
        for (const QString& file : files)
            if (!QFile::copy(file, copies + "/" + QString::number(n++)))
                qFatal("cannot copy %s", qPrintable(file));
        ::sync();
        f.copy.push_back(Seconds(t));
        f.copyPeak = std::max(f.copyPeak, PeakMB());
        QDir(copies).removeRecursively();

        ::sync();
        f.resident = ResetPeak();
        const long long before = WriteCalls();
        t.start();
        QString error;
        if (!SequenceMerge::Write(project, destination, sources, &error))
            qFatal("the merge failed: %s", qPrintable(error));
        ::sync();
        f.merge.push_back(Seconds(t));
        f.mergePeak = std::max(f.mergePeak, PeakMB());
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

    Print("the six files", "merge", Measure(project, allFiles, "seqA_Merged-003", withImages));
    std::printf("The same data files without images\n");
    Print("the three data files", "merge (data file and log)",
          Measure(project, dataFiles, "dataA_Merged-003", dataOnly));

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

    // A damaged data file: one line of many blocks, after a short file.
    const qint64 lineBytes = qint64(128 << 20) / scale;
    for (const QString& name : { QStringLiteral("lineA"), QStringLiteral("lineB") })
        QDir().mkpath(project + "/raw/" + name);
    const QString shortFile = project + "/raw/lineA/lineA_data.txt";
    const QString lineFile = project + "/raw/lineB/lineB_data.txt";
    WriteDataFile(shortFile, 10, 36000);
    WriteOneLineFile(lineFile, lineBytes);
    std::printf("A data file of one line of %.1f MiB without a line end, after one of 10 lines\n",
                double(lineBytes) / (1 << 20));
    Print("the two data files", "merge (data file and log)",
          Measure(project, { shortFile, lineFile }, "lineA_Merged-002", { "lineA", "lineB" }));
    return 0;
}
