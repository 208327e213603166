/*
 * Wraps each plugged-in processing function in a worker task that sets the row's running text and
 * calls the work. The sample tasks and both exports first load the named folder as a private
 * Project, while the vignette packing passes only the path. A failure travels to the worker as an
 * exception, which reports it. Each task holds a ReloadAfterLastTask guard whose destructor emits
 * ProjectUpdated when the worker's pending count is zero at the task's end, even when the work
 * throws.
 */
#include "project/ProcessingTasks.h"

#include "core/SafePath.h"
#include "project/CThWorker.h"
#include "project/Project.h"

#include <stdexcept>

namespace {
// The pages reload once, when the last of a run of queued tasks has ended,
// whichever way it ended.
class ReloadAfterLastTask {
public:
    explicit ReloadAfterLastTask(const CThWorker& w)
        : worker(w)
    {
    }
    ~ReloadAfterLastTask()
    {
        // The worker counts a task down before running it, so the count reads zero during the last
        // queued task. For example, with three tasks queued the count reads 2, 1 and 0 while each
        // runs, and only the third reloads.
        if (worker.pendingCount == 0 && g_Project)
            emit g_Project->ProjectUpdated();
    }
    ReloadAfterLastTask(const ReloadAfterLastTask&) = delete;
    ReloadAfterLastTask& operator=(const ReloadAfterLastTask&) = delete;

private:
    const CThWorker& worker;
};

// A run stopped before its end ends its row with a warning; one that failed
// throws its reason to the worker.
void runSampleWork(CThWorker& worker, const QString& running, const ProcessingTasks::SampleWork& fn,
                   const ZemTaskInfo& task)
{
    const ReloadAfterLastTask reload(worker);
    // A project removed since the task was queued ends it with an error;
    // nothing of its folder is made again.
    ProcessingTasks::LoadPrivateProject(task.projectPath);
    worker.SetStatusText(running);
    // On a stopped run the status text is replaced without notify; the worker's own UpdatedCounter
    // follows when the task ends.
    if (!fn(task.projectPath, task.id))
        worker.SetStatusText(QStringLiteral("Warn:") + running + QStringLiteral(":stopped, nothing changed"), false);
}
}

void ProcessingTasks::Register(const Work& work)
{
    if (work.processData) {
        // The function is captured by value, so the registered task does not depend on `work`
        // outliving this call.
        const SampleWork fn = work.processData;
        CThWorker::RegisterTask(QStringLiteral("Data"), [fn](CThWorker& worker, const ZemTaskInfo& task) {
            runSampleWork(worker, QStringLiteral("Particules ") + task.id, fn, task);
        });
    }
    if (work.processImages) {
        const SampleWork fn = work.processImages;
        CThWorker::RegisterTask(QStringLiteral("Images"), [fn](CThWorker& worker, const ZemTaskInfo& task) {
            runSampleWork(worker, QStringLiteral("Images ") + task.id, fn, task);
        });
    }
    if (work.exportPlots) {
        const PlotsWork fn = work.exportPlots;
        CThWorker::RegisterTask(QStringLiteral("ExportPlots"), [fn](CThWorker& worker, const ZemTaskInfo& task) {
            const ReloadAfterLastTask reload(worker);
            // The private project lives only for this task; the unique_ptr deletes it when the
            // lambda returns, even on a throw.
            const std::unique_ptr<Project> project = LoadPrivateProject(task.projectPath);
            worker.SetStatusText(QStringLiteral("Export Plots ") + task.id);
            fn(*project, task.id);
        });
    }
    if (work.exportOdv) {
        const OdvWork fn = work.exportOdv;
        CThWorker::RegisterTask(QStringLiteral("ExportODV"), [fn](CThWorker& worker, const ZemTaskInfo& task) {
            const ReloadAfterLastTask reload(worker);
            // The file is named after the project folder; the task's id plays no part.
            const std::unique_ptr<Project> project = LoadPrivateProject(task.projectPath);
            worker.SetStatusText(QStringLiteral("Export ODV ") + project->folderName);
            QString error;
            const QString file =
                SafePath::Join(project->GetResultsDir().path(), project->folderName + QStringLiteral("_odv.txt"), &error);
            if (file.isEmpty())
                throw std::runtime_error(error.toStdString());
            fn(*project, file);
        });
    }
    if (work.zipVignettes) {
        const ZipWork fn = work.zipVignettes;
        CThWorker::RegisterTask(QStringLiteral("ZipVignettes"), [fn](CThWorker& worker, const ZemTaskInfo& task) {
            const ReloadAfterLastTask reload(worker);
            const QString running = QStringLiteral("Zip Vignettes ") + task.id;
            worker.SetStatusText(running);
            // This task loads no project, so an empty return is the only sign of success.
            const QString warning = fn(task.projectPath, task.id);
            if (!warning.isEmpty())
                worker.SetStatusText(QStringLiteral("Warn:") + running + QLatin1Char(':') + warning, false);
        });
    }
}

std::unique_ptr<Project> ProcessingTasks::LoadPrivateProject(const QString& projectPath)
{
    // With no parent, the unique_ptr is the sole owner of the project.
    auto project = std::make_unique<Project>(nullptr);
    // Because this object is not g_Project, Load takes no folder lock, sweeps no leftovers and
    // runs no recovery; true also skips the instrument check.
    project->Load(projectPath, true);
    // Load leaves the path empty whenever the folder is missing or has no "config" subfolder.
    if (project->path.isEmpty())
        throw std::runtime_error(QStringLiteral("Unable to open the project %1").arg(projectPath).toStdString());
    return project;
}
