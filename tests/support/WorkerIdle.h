#pragma once

#include "project/CThWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

// Waits until the worker has run every queued task, letting this thread's
// events run meanwhile (queued signals, and the work some tasks hand to the
// GUI thread). False when the time is up first.
inline bool WaitForWorkerIdle(int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (g_Worker->busy || g_Worker->pendingCount) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    QCoreApplication::processEvents(); // the last queued signals
    return true;
}
