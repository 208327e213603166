#include "core/PelTraceMgrShutdown.h"

#include "core/PelTraceMgrDispatcher.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVector>

namespace {
struct Registry {
    QMutex mutex;
    QVector<PelTraceMgrDispatcher*> dispatchers;
    QVector<SThread*> subscribers;
};

// Never destroyed: threads may still register or unregister while static
// objects are being destroyed at exit.
Registry& registry()
{
    static Registry* const r = new Registry;
    return *r;
}

void snapshot(QVector<PelTraceMgrDispatcher*>& ds, QVector<SThread*>& ss)
{
    QMutexLocker lock(&registry().mutex);
    ds = registry().dispatchers;
    ss = registry().subscribers;
}
}

void PelTraceMgrShutdown::RegisterDispatcher(PelTraceMgrDispatcher* dispatcher)
{
    QMutexLocker lock(&registry().mutex);
    registry().dispatchers.append(dispatcher);
}

void PelTraceMgrShutdown::RegisterSubscriber(SThread* subscriber)
{
    QMutexLocker lock(&registry().mutex);
    registry().subscribers.append(subscriber);
}

void PelTraceMgrShutdown::UnregisterSubscriber(SThread* subscriber)
{
    QMutexLocker lock(&registry().mutex);
    registry().subscribers.removeAll(subscriber);
}

void PelTraceMgrShutdown::Flush()
{
    QVector<PelTraceMgrDispatcher*> ds;
    QVector<SThread*> ss;
    snapshot(ds, ss);
    // Dispatchers first: once they are idle, every record has been handed on
    // to the subscribers' queues.
    for (auto* d : ds)
        d->WaitIdle();
    for (auto* s : ss)
        s->WaitIdle();
}

void PelTraceMgrShutdown::StopAll()
{
    Flush();
    QVector<PelTraceMgrDispatcher*> ds;
    QVector<SThread*> ss;
    snapshot(ds, ss);
    for (auto* s : ss)
        s->StopAndWait();
    for (auto* d : ds)
        d->StopAndWait();
}
