#pragma once

#include "project/CThWorker.h"
#include "WorkerIdle.h"

#include <QSemaphore>
#include <QString>

#include <atomic>
#include <memory>
#include <stdexcept>

// A task type that holds the worker until released, then ends, or fails as a
// task that throws does. The registration outlives this object, so the task
// keeps its semaphores alive itself; when this object goes (a test's end, or
// its early return on a failure), every held task is let go and the worker
// drained, so nothing of the test runs on.
class HeldWorkerTask {
public:
    explicit HeldWorkerTask(const QString& type)
        : gate(std::make_shared<Gate>())
    {
        CThWorker::RegisterTask(type, [g = gate](CThWorker&, const ZemTaskInfo&) {
            g->started.release();
            g->release.acquire();
            if (g->failing)
                throw std::runtime_error(FailureText().toStdString());
        });
    }
    ~HeldWorkerTask()
    {
        gate->release.release(kLetEveryoneGo);
        WaitForWorkerIdle(30000);
    }
    HeldWorkerTask(const HeldWorkerTask&) = delete;
    HeldWorkerTask& operator=(const HeldWorkerTask&) = delete;

    bool WaitStarted(int timeoutMs) { return gate->started.tryAcquire(1, timeoutMs); }
    void Release() { gate->release.release(); }
    // Releases the task, which then fails with FailureText().
    void Fail()
    {
        gate->failing = true;
        gate->release.release();
    }
    static QString FailureText() { return QStringLiteral("stopped by the test"); }

private:
    static constexpr int kLetEveryoneGo = 1000;
    struct Gate {
        QSemaphore started, release;
        std::atomic<bool> failing { false };
    };
    std::shared_ptr<Gate> gate;
};
