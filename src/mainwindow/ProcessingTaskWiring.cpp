#include "mainwindow/ProcessingTaskWiring.h"

#include "processing/DlgSampleFigure.h"
#include "processing/OdvExport.h"
#include "processing/SampleDataProcessor.h"
#include "processing/SequenceDataProcessor.h"
#include "project/CThWorker.h"
#include "project/SampleHandler.h"

#include <opencv2/core/utility.hpp>

#include <stdexcept>

namespace {
// A sample's run as its row takes it: true when processed, false when the
// stop action ended it first; a failure throws the processor's reason, which
// the worker puts in the task's row.
bool Ended(bool processed, const QString& error)
{
    if (!processed && !error.isEmpty())
        throw std::runtime_error(error.toStdString());
    return processed;
}
}

ProcessingTasks::Work ProcessingTaskWiring::Work()
{
    ProcessingTasks::Work work;
    // "Images" measures a frame per core already; OpenCV's own threads on top
    // cost about a fifth more CPU for nothing. Set here, at start-up, before
    // any thread runs OpenCV: changing it while a call runs is not safe.
    cv::setNumThreads(1);
    work.processData = [](const QString& projectPath, const QString& sampleId) {
        SampleDataProcessor processor(projectPath, sampleId);
        return Ended(processor.ProcessData(), processor.error);
    };
    work.processImages = [](const QString& projectPath, const QString& sampleId) {
        SampleDataProcessor processor(projectPath, sampleId);
        // The stop action ends a long sample at once, not after its last frame.
        processor.cancelled = [] { return g_Worker && g_Worker->cancelRequested.load(); };
        return Ended(processor.ProcessImages(), processor.error);
    };
    work.zipVignettes = [](const QString& projectPath, const QString& sequence) {
        SequenceDataProcessor processor(projectPath, sequence);
        const QString result = processor.ZipVignettes();
        if (processor.failed)
            throw std::runtime_error(result.toStdString());
        return result;
    };
    work.exportPlots = [](Project& project, const QString& sampleId) {
        DlgSampleFigure::ExportPlots(SampleHandler(sampleId, &project));
    };
    work.exportOdv = [](Project& project, const QString& odvFilePath) { OdvExportProjectFile(project, odvFilePath); };
    return work;
}
