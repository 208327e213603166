// What a source archive that no sound writer makes costs the copy that
// ZIP Vignettes and the merge make of its entries (ZipEntryWriter::
// AddEntriesOf), before it is refused:
// 1. a deflate bomb: an entry of some 4 MB that inflates to 4 GiB of zeros,
//    claiming 9 MiB; the CPU time until the copy is refused;
// 2. 300 directory records pointing at one entry of 1 MiB (random bytes,
//    stored); the CPU time and the bytes written until the copy ends.
// The archives are built in a temporary folder (some 10 MB).
// "--quick" makes the bomb inflate to 1 GiB.
#include "core/ZipEntryWriter.h"
#include "core/ZipSource.h"

#include "ZipHeaders.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

double CpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Copies every entry of source into a new archive; prints how it ended.
void Copy(const char* what, const QString& source, const QString& copy)
{
    const double start = CpuSeconds();
    ZipSource in(source);
    ZipEntryWriter out(copy);
    const bool opened = in.Open();
    const bool copied = opened && out.Open() && out.AddEntriesOf(in) && out.Close();
    const double cpu = CpuSeconds() - start;
    std::printf("%s: %s after %.3f s of CPU, %.1f MB written%s%s\n", what, copied ? "copied" : "refused", cpu,
                double(QFileInfo(copy).size()) / 1e6, in.Error().isEmpty() ? "" : ": ",
                qPrintable(in.Error()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("cannot create a temporary folder");

    const quint64 inflated = (quick ? 1ull : 4ull) << 30;
    ZipHeaders::Entry bomb = ZipHeaders::Zeros("img/bomb.raw", inflated);
    bomb.size = 9 * 1024 * 1024;
    Write(dir.filePath("bomb.zip"), ZipHeaders::Build({ bomb }));
    std::printf("bomb: %.1f MB deflated, %.1f GiB inflated, 9 MiB claimed\n", double(bomb.data.size()) / 1e6,
                double(inflated) / double(1ull << 30));
    Copy("bomb", dir.filePath("bomb.zip"), dir.filePath("bomb-copy.zip"));

    QByteArray noise(1024 * 1024, Qt::Uninitialized);
    std::mt19937 random { 7 };
    for (char& c : noise)
        c = char(random());
    ZipHeaders::Entry shared = ZipHeaders::Stored("img/frame.png", noise);
    shared.records = 300;
    Write(dir.filePath("shared.zip"), ZipHeaders::Build({ shared }));
    std::printf("300 records of one entry: %.1f MB\n", double(QFileInfo(dir.filePath("shared.zip")).size()) / 1e6);
    Copy("300 records of one entry", dir.filePath("shared.zip"), dir.filePath("shared-copy.zip"));
    return 0;
}
