// Writes an archive through VerifiedZip::Stream in a process of its own, one
// byte of the closed file changed before it is read back, so that a test can
// read the peak memory that the commit cost.
// Usage: zip_readback_helper <archive> <libdeflate|zlib> <offset> <xor mask>
// (offset -1: nothing changed). The archive holds a short entry, then
// particules.csv (3 slices of text), then another short one; it replaces a
// file of that name once it reads back. Prints "result <0|1>", the reason of
// a failure, and "peak_kib <peak resident memory in KiB>".
#include "core/VerifiedZip.h"
#include "core/ZipEntryWriter.h"

#include "HelperRun.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[1]);
    ZipEntryWriter::SetDeflater(QByteArray(argv[2]) == "zlib" ? ZipEntryWriter::Deflater::Zlib
                                                               : ZipEntryWriter::Deflater::Libdeflate);
    const qint64 offset = QByteArray(argv[3]).toLongLong();
    const char mask = char(QByteArray(argv[4]).toInt(nullptr, 0));
    VerifiedZip::SetBeforeReadBack([&](const QString& written) {
        QFile f(written);
        char c = 0;
        if (offset >= 0
            && !(f.open(QIODevice::ReadWrite) && f.seek(offset) && f.getChar(&c) && f.seek(offset)
                 && f.putChar(char(c ^ mask))))
            std::printf("not damaged\n");
    });
    QByteArray text;
    for (quint32 i = 0; text.size() < 3 * ZipEntryWriter::SliceSize() - 1000; ++i)
        text += QByteArray::number(i * 2654435761u % 100003) + (i % 45 ? ',' : '\n');
    VerifiedZip::Stream zip(path);
    QString why;
    const bool ok = zip.Open() && zip.Add(QStringLiteral("a.txt"), QByteArray("first entry"))
        && zip.Add(QStringLiteral("particules.csv"), text) && zip.Add(QStringLiteral("b.ini"), QByteArray("[b]\r\n"))
        && zip.Commit(true, &why);
    std::printf("result %d\n%s\npeak_kib %ld\n", ok ? 1 : 0, qPrintable(why), PeakKib());
    return 0;
}
