#include "core/PelTraceMgrShutdown.h"

#include "core/PelTraceMgrDispatcher.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

namespace {
QMutex& registryMutex()
{
    static QMutex m;
    return m;
}
QVector<PelTraceMgrDispatcher*>& dispatchers()
{
    static QVector<PelTraceMgrDispatcher*> list;
    return list;
}
QVector<SThread*>& subscribers()
{
    static QVector<SThread*> list;
    return list;
}

// Runs an empty call in the thread's event loop and waits for it: everything
// queued to that thread before the call has then been handled.
void barrier(SThread* thread)
{
    if (!thread->isRunning() || QThread::currentThread() == thread)
        return;
    QMetaObject::invokeMethod(thread, [] {}, Qt::BlockingQueuedConnection);
}
}

void PelTraceMgrShutdown::RegisterDispatcher(PelTraceMgrDispatcher* dispatcher)
{
    QMutexLocker lock(&registryMutex());
    dispatchers().append(dispatcher);
}

void PelTraceMgrShutdown::RegisterSubscriber(SThread* subscriber)
{
    QMutexLocker lock(&registryMutex());
    subscribers().append(subscriber);
}

void PelTraceMgrShutdown::UnregisterSubscriber(SThread* subscriber)
{
    QMutexLocker lock(&registryMutex());
    subscribers().removeAll(subscriber);
}

void PelTraceMgrShutdown::Flush()
{
    QVector<PelTraceMgrDispatcher*> ds;
    QVector<SThread*> ss;
    {
        QMutexLocker lock(&registryMutex());
        ds = dispatchers();
        ss = subscribers();
    }
    for (auto* d : ds)
        barrier(d);
    for (auto* s : ss)
        barrier(s);
}

void PelTraceMgrShutdown::StopAll()
{
    Flush();
    QVector<PelTraceMgrDispatcher*> ds;
    QVector<SThread*> ss;
    {
        QMutexLocker lock(&registryMutex());
        ds = dispatchers();
        ss = subscribers();
    }
    for (auto* s : ss)
        s->StopAndWait();
    for (auto* d : ds)
        d->StopAndWait();
}
