#include "mainwindow/ProcessingTaskWiring.h"

#include "processing/DlgSampleFigure.h"
#include "processing/OdvExport.h"
#include "processing/SampleDataProcessor.h"
#include "processing/SequenceDataProcessor.h"
#include "project/CThWorker.h"
#include "project/SampleHandler.h"

#include <opencv2/core/utility.hpp>

ProcessingTasks::Work ProcessingTaskWiring::Work()
{
    ProcessingTasks::Work work;
    // "Images" measures a frame per core already; OpenCV's own threads on top
    // cost about a fifth more CPU for nothing. Set here, at start-up, before
    // any thread runs OpenCV: changing it while a call runs is not safe.
    cv::setNumThreads(1);
    // The processor reports why it failed through its own traces.
    work.processData = [](const QString& projectPath, const QString& sampleId) {
        return SampleDataProcessor(projectPath, sampleId).ProcessData();
    };
    work.processImages = [](const QString& projectPath, const QString& sampleId) {
        SampleDataProcessor processor(projectPath, sampleId);
        // The stop action ends a long sample at once, not after its last frame.
        processor.cancelled = [] { return g_Worker && g_Worker->cancelRequested.load(); };
        return processor.ProcessImages();
    };
    work.zipVignettes = [](const QString& projectPath, const QString& sequence) {
        return SequenceDataProcessor(projectPath, sequence).ZipVignettes();
    };
    work.exportPlots = [](Project& project, const QString& sampleId) {
        DlgSampleFigure::ExportPlots(SampleHandler(sampleId, &project));
    };
    work.exportOdv = [](Project& project, const QString& odvFilePath) { OdvExportProjectFile(project, odvFilePath); };
    return work;
}
