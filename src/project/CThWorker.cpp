#include "project/CThWorker.h"

#include "core/PelTraceMgrDispatcher.h"
#include "instrument/InstrumentLock.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutexLocker>
#include <QSet>

#include <exception>
#include <stdexcept>

CThWorker* g_Worker = nullptr;

namespace {
const QString kModule = QStringLiteral("CThWorker");

struct TaskEntry {
    CThWorker::TaskFn fn;
    bool usesInstrument = false;
    bool needsProject = true;
};

QMutex g_QueuedTasksMutex;
QSet<QString> g_QueuedTasks;
// Keys of the tasks queued or running, with their number (the same key may be
// queued twice); guarded by g_QueuedTasksMutex too.
QHash<QString, int> g_PendingTasks;

QMutex& registryMutex()
{
    static QMutex m;
    return m;
}

// The task types of the program; their work is plugged in by the parts that
// do it. Instrument tasks hold the instrument for their whole run.
QHash<QString, TaskEntry>& registry()
{
    static QHash<QString, TaskEntry> table = [] {
        QHash<QString, TaskEntry> t;
        for (const char* type : { "Data", "Images", "ExportPlots", "ExportODV", "ZipVignettes" })
            t.insert(QString::fromLatin1(type), TaskEntry { nullptr, false });
        for (const char* type : { "sdlist", "treeupdatesdlist", "retrievefromsensor" })
            t.insert(QString::fromLatin1(type), TaskEntry { nullptr, true });
        t.insert(QStringLiteral("settleunit"), TaskEntry { nullptr, true, false });
        return t;
    }();
    return table;
}

QString taskKey(const QString& type, const QString& id)
{
    return type + QLatin1Char('/') + id;
}

// A task stops counting as pending once it has been dropped or has run,
// before the UpdatedCounter that tells the GUI so.
void EndPending(const QString& key)
{
    QMutexLocker lock(&g_QueuedTasksMutex);
    auto it = g_PendingTasks.find(key);
    if (it != g_PendingTasks.end() && --it.value() <= 0)
        g_PendingTasks.erase(it);
}

void trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, kModule, text);
}
}

CThWorker::CThWorker()
{
    setObjectName(kModule);
    qRegisterMetaType<ZemTaskInfoPtr>("ZemTaskInfoPtr");
    // Made here, before the thread starts, so that no task queued right after
    // construction can be lost; the queued events wait for the event loop.
    connect(this, &CThWorker::EnQueueTask, this, &CThWorker::OnQueueTask, Qt::QueuedConnection);
    // main stops the worker at exit; this covers every other program that
    // makes one (tests), before the application object goes.
    static const bool stopAtExit = [] {
        qAddPostRoutine(&CThWorker::Shutdown);
        return true;
    }();
    Q_UNUSED(stopAtExit);
    start(QThread::InheritPriority);
}

void CThWorker::Execute()
{
    exec();
}

void CThWorker::QueueTask(const QString& projectPath, const QString& id, const QString& type, bool notify)
{
    cancelRequested = endRequested.load();
    ZemTaskInfoPtr task(new ZemTaskInfo { projectPath, id, type, {} });
    // A folder that cannot be locked is worked in all the same, as its
    // opening was.
    if (!projectPath.isEmpty())
        task->projectHold.Take(projectPath);
    ++pendingCount;
    {
        QMutexLocker lock(&g_QueuedTasksMutex);
        g_QueuedTasks.insert(taskKey(type, id));
        ++g_PendingTasks[taskKey(type, id)];
    }
    // After the task is known as queued, before the worker can take it: the
    // refresh this brings shows it scheduled.
    if (notify)
        emit UpdatedCounter();
    emit EnQueueTask(task);
}

void CThWorker::RequestEnd()
{
    endRequested = true;
    cancelRequested = true;
}

bool CThWorker::IsTaskQueued(const QString& type, const QString& id) const
{
    QMutexLocker lock(&g_QueuedTasksMutex);
    return g_QueuedTasks.contains(taskKey(type, id));
}

bool CThWorker::IsTaskPending(const QString& type, const QString& id) const
{
    QMutexLocker lock(&g_QueuedTasksMutex);
    return g_PendingTasks.value(taskKey(type, id)) > 0;
}

bool CThWorker::Idle() const
{
    // The worker sets busy before it counts a taken task down: read in that
    // order, busy could be read as 0 just before it is set and the count as 0
    // just after, and a task that runs would read as idle.
    return pendingCount.load() == 0 && busy.load() == 0;
}

QString CThWorker::StatusText() const
{
    QMutexLocker lock(&statusMutex);
    return statusText;
}

void CThWorker::SetStatusText(const QString& text, bool notify)
{
    {
        QMutexLocker lock(&statusMutex);
        statusText = text;
    }
    if (notify)
        emit UpdatedCounter();
}

void CThWorker::RegisterTask(const QString& type, TaskFn fn, bool usesInstrument, bool needsProject)
{
    QMutexLocker lock(&registryMutex());
    registry().insert(type, TaskEntry { std::move(fn), usesInstrument, needsProject });
}

void CThWorker::Shutdown()
{
    if (g_Worker)
        g_Worker->StopAndWait();
}

void CThWorker::OnQueueTask(ZemTaskInfoPtr task)
{
    const QString key = taskKey(task->type, task->id);
    {
        QMutexLocker lock(&g_QueuedTasksMutex);
        g_QueuedTasks.remove(key);
    }
    if (cancelRequested) {
        task->projectHold.Release();
        --pendingCount;
        EndPending(key);
        SetStatusText(QStringLiteral("Cancellation done!!"));
        return;
    }
    // In this order, which Idle() reads the other way round.
    busy = 1;
    --pendingCount;
    QString failure;
    try {
        RunTask(*task);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    if (failure.isNull()) {
        SetStatusText(StatusText() + QStringLiteral(" done!!"), false);
    } else {
        // A task that dies must leave the worker ready and the window closable.
        trace(PelTraceMgrLevel::Error,
              QStringLiteral("CThWorker::OnQueueTask task %1 %2 failed : %3").arg(task->type, task->id, failure));
        SetStatusText(QStringLiteral("Error : %1 %2 failed : %3").arg(task->type, task->id, failure), false);
    }
    // Free before the worker reads as idle.
    task->projectHold.Release();
    EndPending(key);
    busy = 0;
    emit UpdatedCounter();
}

void CThWorker::RunTask(const ZemTaskInfo& task)
{
    TaskEntry entry;
    bool known = false;
    {
        QMutexLocker lock(&registryMutex());
        const auto it = registry().constFind(task.type);
        if (it != registry().constEnd()) {
            known = true;
            entry = it.value();
        }
    }
    if (!known) {
        SetStatusText(QStringLiteral("Undefined : ") + task.type, false);
        trace(PelTraceMgrLevel::Error, QStringLiteral("CThWorker::OnQueueTask %1 ").arg(StatusText()));
        return;
    }
    // Every task that works in files works inside a project folder: never
    // in the working directory.
    if (task.projectPath.isEmpty() && entry.needsProject)
        throw std::runtime_error("no open project");
    if (!entry.fn) {
        SetStatusText(QStringLiteral("Warn:%1 is not available in this version").arg(task.type), false);
        trace(PelTraceMgrLevel::Warning, QStringLiteral("CThWorker::OnQueueTask %1").arg(StatusText()));
        return;
    }
    if (!entry.usesInstrument) {
        entry.fn(*this, task);
        return;
    }
    // One exchange at a time: the GUI thread only tries the lock and refuses
    // while a download holds it; the worker waits for it.
    InstrumentLock lock(InstrumentLock::Mode::Wait);
    entry.fn(*this, task);
}
