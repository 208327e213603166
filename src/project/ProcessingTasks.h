#pragma once

#include <QString>

#include <functional>
#include <memory>

class Project;

// The worker's rows for sample processing, exports and vignette packing.
// The work itself belongs to the processing code, which the program plugs in
// at start-up; a type whose work is not plugged in stays with the worker's
// "not available" ending. Every row works on the project folder the task
// names, through a private Project: never on g_Project; a folder that is no
// project (removed since the task was queued) ends the task with an error.
// When the last task of a run ends, whichever way, g_Project emits
// ProjectUpdated once, so that the pages show what the run made.
class ProcessingTasks {
public:
    // Each function runs on the worker thread for one task. A work that
    // failed throws std::runtime_error with why: the worker ends the task's
    // row with that reason, never with "done!!".
    // The sample processors load their own copy of the project; false when
    // the run was stopped by the stop action before its end.
    using SampleWork = std::function<bool(const QString& projectPath, const QString& sampleId)>;
    // Exports receive the task's private project.
    using PlotsWork = std::function<void(Project& project, const QString& sampleId)>;
    using OdvWork = std::function<void(Project& project, const QString& odvFilePath)>;
    // Returns an empty text, or a warning for the operator.
    using ZipWork = std::function<QString(const QString& projectPath, const QString& sequence)>;

    struct Work {
        SampleWork processData;   // "Data"
        SampleWork processImages; // "Images"
        PlotsWork exportPlots;    // "ExportPlots"
        OdvWork exportOdv;        // "ExportODV"
        ZipWork zipVignettes;     // "ZipVignettes"
    };

    // Registers a row for every work given; the others are left as they are.
    static void Register(const Work& work);

    // The task's own copy of the project, loaded without the instrument check.
    // Throws std::runtime_error when the folder is not a project.
    static std::unique_ptr<Project> LoadPrivateProject(const QString& projectPath);
};
