/*
 * Tests CThWorker's task queue. Task types are registered by name as callbacks taking the worker
 * and the task info; QueueTask adds a task with a project path, id and type, and the worker's own
 * thread runs the tasks one at a time while updating its status text, busy flag and pending count.
 * init registers the "Record", "Gated" and "Throw" types and makes a fresh worker; cleanup opens
 * the gate, stops and deletes it. The gate and started semaphores let a test hold a "Gated" task
 * mid-run and inspect the queue meanwhile. Trace messages are collected so that tests can check
 * the errors the worker logs.
 */
#include "core/PelTraceMgrDispatcher.h"
#include "instrument/InstrumentLock.h"
#include "project/CThWorker.h"

#include "TestSandbox.h"

#include <QSemaphore>

#include <atomic>
#include <stdexcept>

// Each test gets its own worker; the task types are plugged in by the test.
class TestWorker : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void runsOneAtATimeInOrder();
    void pendingCountAndStatus();
    void cancellationDropsTakenTasks();
    void throwingTaskLeavesWorkerReady();
    void undefinedAndNotYetAvailableTypes();
    void noProjectPathNoTask();
    void duplicateKeyRunsTwice();
    void instrumentTaskHoldsTheInstrument();

private:
    // Appended on the test thread only, so it grows only while a test processes events, as the
    // QTRY macros do.
    QList<PelTraceMgrMsgPtr> traces;
    CThWorker* worker = nullptr;
    QSemaphore gate;      // the "Gated" task waits here
    QSemaphore started;   // released when a "Gated" task begins
    QStringList ran; // written by the worker's thread: read it through ranSoFar()
    QMutex ranMutex;
    QStringList ranSoFar()
    {
        QMutexLocker lock(&ranMutex);
        return ran;
    }
    // Atomics because the worker's thread changes them; maxRunning keeps the peak number of tasks
    // running at once.
    std::atomic<int> running { 0 };
    std::atomic<int> maxRunning { 0 };
};

void TestWorker::init()
{
    traces.clear();
    ran.clear();
    running = 0;
    maxRunning = 0;
    // Takes any permits left over, such as the 100 released by cleanup, so a new "Gated" task
    // really blocks.
    gate.acquire(gate.available());
    started.acquire(started.available());
    // The lambda runs on the thread of this object, so a message sent from the worker's thread is
    // queued here.
    connect(PelTraceMgrDispatcher::Instance(), &PelTraceMgrDispatcher::NewMessage, this,
            [this](PelTraceMgrMsgPtr m) { traces << m; });
    auto record = [this](const ZemTaskInfo& t) {
        int now = ++running;
        int seen = maxRunning;
        // Raises maxRunning to now unless it is already higher; a failed compare_exchange_weak
        // reloads seen, and the loop tries again.
        while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) { }
        QMutexLocker lock(&ranMutex);
        ran << t.id;
    };
    CThWorker::RegisterTask("Record", [this, record](CThWorker& w, const ZemTaskInfo& t) {
        w.SetStatusText("Record " + t.id);
        record(t);
        --running;
    });
    CThWorker::RegisterTask("Gated", [this, record](CThWorker& w, const ZemTaskInfo& t) {
        w.SetStatusText("Gated " + t.id);
        record(t);
        started.release();
        // The timeout bounds a test that never opens the gate; the task then throws instead of
        // hanging the worker.
        const bool opened = gate.tryAcquire(1, 10000);
        --running;
        if (!opened)
            throw std::runtime_error("gate never opened");
    });
    CThWorker::RegisterTask("Throw", [](CThWorker& w, const ZemTaskInfo& t) {
        w.SetStatusText("Throw " + t.id);
        throw std::runtime_error("disk full");
    });
    worker = new CThWorker;
}

void TestWorker::cleanup()
{
    // Lets any "Gated" task still waiting finish so that StopAndWait can return.
    gate.release(100);
    worker->StopAndWait();
    delete worker;
    worker = nullptr;
    // Without this, each init would add one more trace connection to the same object.
    disconnect(PelTraceMgrDispatcher::Instance(), nullptr, this, nullptr);
}

void TestWorker::runsOneAtATimeInOrder()
{
    for (int i = 0; i < 6; ++i)
        worker->QueueTask("/p", QString::number(i), "Record");
    QTRY_COMPARE_WITH_TIMEOUT(ranSoFar().size(), 6, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(worker->busy.load(), 0, 5000);
    QCOMPARE(ranSoFar(), QStringList({ "0", "1", "2", "3", "4", "5" }));
    // A peak of 1 shows that no two tasks overlapped.
    QCOMPARE(maxRunning.load(), 1);
    // After a task ends, its status text gets " done!!" appended.
    QCOMPARE(worker->StatusText(), QString("Record 5 done!!"));
}

void TestWorker::pendingCountAndStatus()
{
    // Counted on this thread: the worker emits from its own, and once more
    // after busy is back to 0.
    QObject counter;
    int updated = 0;
    connect(worker, &CThWorker::UpdatedCounter, &counter, [&updated] { ++updated; }, Qt::QueuedConnection);
    worker->QueueTask("/p", "long", "Gated");
    QVERIFY(started.tryAcquire(1, 5000));
    // The running task counts in busy, not in pendingCount, so the three tasks queued next give 3.
    QCOMPARE(worker->busy.load(), 1);
    for (const char* id : { "A", "B", "C" })
        worker->QueueTask("/p", id, "Gated");
    QCOMPARE(worker->pendingCount.load(), 3);
    QVERIFY(worker->IsTaskQueued("Gated", "A"));
    gate.release();
    QVERIFY(started.tryAcquire(1, 5000));
    // Once A is taken, it leaves the pending count and the queue.
    QCOMPARE(worker->pendingCount.load(), 2);
    QCOMPARE(worker->StatusText(), QString("Gated A"));
    QVERIFY(!worker->IsTaskQueued("Gated", "A"));
    gate.release(3);
    // One per queuing, then a running text and an end per task; the last
    // comes after busy is back to 0.
    QTRY_COMPARE_WITH_TIMEOUT(updated, 4 + 4 * 2, 5000);
    QCOMPARE(ranSoFar().size(), 4);
    QCOMPARE(worker->busy.load(), 0);
    QCOMPARE(worker->pendingCount.load(), 0);
    QCOMPARE(worker->StatusText(), QString("Gated C done!!"));
}

void TestWorker::cancellationDropsTakenTasks()
{
    worker->QueueTask("/p", "first", "Gated");
    QVERIFY(started.tryAcquire(1, 5000));
    for (int i = 0; i < 4; ++i)
        worker->QueueTask("/p", QString::number(i), "Record");
    // Raised while "first" is blocked: after it ends, the four queued tasks are dropped without
    // running.
    worker->cancelRequested = true;
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(worker->pendingCount.load(), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(worker->StatusText(), QString("Cancellation done!!"), 5000);
    QCOMPARE(ranSoFar(), QStringList({ "first" }));
    QCOMPARE(worker->busy.load(), 0);

    // A task queued after the cancellation runs normally.
    worker->QueueTask("/p", "after", "Record");
    QTRY_COMPARE_WITH_TIMEOUT(worker->StatusText(), QString("Record after done!!"), 5000);
    QCOMPARE(ranSoFar(), QStringList({ "first", "after" }));
}

void TestWorker::throwingTaskLeavesWorkerReady()
{
    worker->QueueTask("/p", "S1", "Throw");
    worker->QueueTask("/p", "next", "Record");
    // The throwing task records nothing, and the next task still runs.
    QTRY_COMPARE_WITH_TIMEOUT(ranSoFar(), QStringList({ "next" }), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(worker->busy.load(), 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!traces.isEmpty(), 5000);
    const auto error = std::find_if(traces.begin(), traces.end(),
                                    [](const PelTraceMgrMsgPtr& m) { return m->level == PelTraceMgrLevel::Error; });
    QVERIFY(error != traces.end());
    QCOMPARE((*error)->module, QString("CThWorker"));
    QVERIFY((*error)->text.contains("Throw"));
    QVERIFY((*error)->text.contains("disk full"));

    // The failed task's status is an error, never "done!!".
    worker->QueueTask("/p", "S2", "Throw");
    QTRY_COMPARE_WITH_TIMEOUT(worker->StatusText(), QString("Error : Throw S2 failed : disk full"), 5000);
    // The status is set before the task's end is: wait for the worker to be free.
    QTRY_COMPARE_WITH_TIMEOUT(worker->busy.load(), 0, 5000);
    QCOMPARE(worker->pendingCount.load(), 0);
}

void TestWorker::undefinedAndNotYetAvailableTypes()
{
    worker->QueueTask("/p", "", "NoSuchType");
    // An unknown type is ended with an "Undefined" status and an error trace from OnQueueTask.
    QTRY_COMPARE_WITH_TIMEOUT(worker->StatusText(), QString("Undefined : NoSuchType done!!"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(traces.begin(), traces.end(), [](const PelTraceMgrMsgPtr& m) {
        return m->level == PelTraceMgrLevel::Error && m->text.startsWith("CThWorker::OnQueueTask ");
    }), 5000);

    worker->QueueTask("/p", "", "ExportODV");
    // The warning is set while the task runs, " done!!" once it has ended: wait for the end.
    QTRY_COMPARE_WITH_TIMEOUT(worker->StatusText(), QString("Warn:ExportODV is not available in this version done!!"),
                              5000);
}

void TestWorker::noProjectPathNoTask()
{
    // With an empty project path, the task fails without its callback running.
    worker->QueueTask("", "x", "Record");
    QTRY_COMPARE_WITH_TIMEOUT(worker->StatusText(), QString("Error : Record x failed : no open project"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(worker->busy.load(), 0, 5000);
    QVERIFY(ranSoFar().isEmpty());
}

void TestWorker::duplicateKeyRunsTwice()
{
    worker->QueueTask("/p", "blocker", "Gated");
    QVERIFY(started.tryAcquire(1, 5000));
    worker->QueueTask("/p", "S", "Record");
    worker->QueueTask("/p", "S", "Record");
    // Both copies stay queued; the same type and id are not merged.
    QVERIFY(worker->IsTaskQueued("Record", "S"));
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(ranSoFar(), QStringList({ "blocker", "S", "S" }), 5000);
    QVERIFY(!worker->IsTaskQueued("Record", "S"));
}

void TestWorker::instrumentTaskHoldsTheInstrument()
{
    // The final true registers a type that holds the instrument while it runs.
    CThWorker::RegisterTask("GatedInstrument", [this](CThWorker& w, const ZemTaskInfo& t) {
        w.SetStatusText("Download " + t.id);
        started.release();
        if (!gate.tryAcquire(1, 10000))
            throw std::runtime_error("gate never opened");
    }, true);
    worker->QueueTask("/p", "seq1", "GatedInstrument");
    QVERIFY(started.tryAcquire(1, 5000));
    {
        InstrumentLock gui; // the GUI thread only tries
        QVERIFY(!gui);
    }
    worker->QueueTask("/p", "other", "Gated"); // no instrument: runs after, without the lock
    gate.release();
    // "other" has started only after the instrument task ended, so the GUI thread's lock now
    // succeeds.
    QVERIFY(started.tryAcquire(1, 5000));
    {
        InstrumentLock gui;
        QVERIFY(gui);
    }
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(worker->StatusText(), QString("Gated other done!!"), 5000);
}

ZEM_TEST_MAIN(TestWorker)
#include "test_worker.moc"
