// Runs one of the two operator actions that copy the entries of an existing
// images.zip, in a process of its own, so that a test can read the peak
// memory that the run alone cost.
// Usage: archive_copy_helper zipvignettes <project folder> <sequence>
//        archive_copy_helper merge <project folder> <destination> <source>...
// Prints each trace as "level|text", then "result <0|1>", "reason <the
// result text or the error>" and "peak_kib <peak resident memory in KiB>".
#include "core/PelTraceMgrShutdown.h"
#include "processing/SequenceDataProcessor.h"
#include "sampletools/SequenceMerge.h"

#include "HelperRun.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    PrintTraces(&app);
    const QStringList args = app.arguments();
    bool ok = false;
    QString reason;
    if (args[1] == QLatin1String("zipvignettes")) {
        reason = SequenceDataProcessor(args[2], args[3]).ZipVignettes();
        ok = reason.isEmpty();
    } else if (args[1] == QLatin1String("merge") && args.size() >= 6) {
        ok = SequenceMerge::Write(args[2], args[3], args.mid(4), &reason);
    } else {
        return 2;
    }
    PelTraceMgrShutdown::StopAll();
    std::printf("result %d\nreason %s\npeak_kib %ld\n", ok ? 1 : 0, reason.toLocal8Bit().constData(), PeakKib());
    return 0;
}
