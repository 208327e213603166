#pragma once

#include "core/SThread.h"
#include "project/ZemTaskInfo.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

// The one background worker: runs queued jobs one at a time, in the order
// they were queued, on its own thread, and tells the GUI through queued
// signals. The GUI reads busy, pendingCount and StatusText() after
// UpdatedCounter.
class CThWorker : public SThread {
    Q_OBJECT
public:
    // The work of one task type. It sets its running text with SetStatusText
    // and may throw: the worker then reports the task as failed and goes on.
    using TaskFn = std::function<void(CThWorker& worker, const ZemTaskInfo& task)>;

    CThWorker();

    // GUI thread. Clears cancelRequested (unless the program is ending) and
    // queues the task; with notify false the caller emits UpdatedCounter
    // itself once it has queued a batch. The task holds its project against
    // other running programs until it has run or been dropped.
    void QueueTask(const QString& projectPath, const QString& id, const QString& type, bool notify = true);
    // Whether a task of that type and id is queued and not yet taken.
    bool IsTaskQueued(const QString& type, const QString& id) const;
    // Whether a task of that type and id is queued or running: what must not
    // be taken away from under it (a sequence being downloaded or zipped).
    bool IsTaskPending(const QString& type, const QString& id) const;

    // No task queued and none running (any thread). False from the moment a
    // task is taken, however the reading falls between the worker's steps.
    bool Idle() const;

    QString StatusText() const;
    // Worker thread (tasks). With notify, UpdatedCounter follows.
    void SetStatusText(const QString& text, bool notify = true);

    // Plugs in the work of a task type; instrument tasks run while the worker
    // holds the instrument lock. A task that touches no file may run with
    // no project (needsProject false). Types without work yet end with a
    // warning.
    static void RegisterTask(const QString& type, TaskFn fn, bool usesInstrument = false, bool needsProject = true);

    // Ends the worker's thread at exit, once no task runs; called by main
    // before the trace threads stop.
    static void Shutdown();

    // GUI thread, when the program ends on its own (SIGTERM): the stop
    // action's request, which no later QueueTask clears, so every task
    // queued now or afterwards is dropped.
    void RequestEnd();

    // Set by the stop action: tasks taken from the queue afterwards are
    // dropped until the next QueueTask.
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> endRequested{false};
    std::atomic<int> pendingCount{0};
    // 1 while a task runs.
    std::atomic<int> busy{0};

signals:
    void EnQueueTask(ZemTaskInfoPtr task);
    void UpdatedCounter();
    void SDListDone();

public slots:
    void OnQueueTask(ZemTaskInfoPtr task);

protected:
    void Execute() override;

private:
    void RunTask(const ZemTaskInfo& task);

    mutable QMutex statusMutex;
    QString statusText;
};

// Created by the main window's constructor, never deleted.
extern CThWorker* g_Worker;
