// Runs the vignette processing of one sample in a process of its own, so that
// a test can read the peak memory that the run alone cost.
// Usage: process_images_helper <project folder> <sample id>
// Prints each trace as "level|text", then "result <0|1>" and
// "peak_kib <peak resident memory in KiB>".
#include "core/PelTraceMgrShutdown.h"
#include "processing/SampleDataProcessor.h"

#include "HelperRun.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    PrintTraces(&app);
    SampleDataProcessor processor(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    const bool ok = processor.ProcessImages();
    PelTraceMgrShutdown::StopAll();
    std::printf("result %d\npeak_kib %ld\n", ok ? 1 : 0, PeakKib());
    return 0;
}
