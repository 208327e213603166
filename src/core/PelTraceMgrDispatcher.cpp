#include "core/PelTraceMgrDispatcher.h"

#include "core/PelTraceMgrShutdown.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>

struct PelTraceMgrDispatcher::Node {
    PelTraceMgrMsgPtr msg;
    std::atomic<Node*> next{nullptr};
};

PelTraceMgrDispatcher::PelTraceMgrDispatcher()
    : head(new Node)
{
    tail = head.load();
    qRegisterMetaType<PelTraceMgrMsg>("PelTraceMgrMsg");
    qRegisterMetaType<PelTraceMgrMsgPtr>("PelTraceMgrMsgPtr");
    PelTraceMgrShutdown::RegisterDispatcher(this);
    // A record posted before the loop runs waits in the queue (and its
    // wake-up in the thread's event queue) until it does.
    serving.store(true);
    start(QThread::InheritPriority);
}

PelTraceMgrDispatcher::~PelTraceMgrDispatcher()
{
    StopAndWait();
    while (tail) {
        Node* next = tail->next.load();
        delete tail;
        tail = next;
    }
    for (Pace* pace : qAsConst(paces))
        delete pace;
}

void PelTraceMgrDispatcher::SetMaxQueued(std::int64_t records)
{
    maxQueued.store(records < 1 ? 1 : records);
    MadeRoom();
}

PelTraceMgrDispatcher::Pace* PelTraceMgrDispatcher::AddPacedSubscriber(QThread* thread)
{
    std::lock_guard<std::mutex> lock(waitMutex);
    // Counted from now on: what was handed on before never reaches it.
    auto* pace = new Pace{thread, {handedOn.load()}};
    paces.append(pace);
    return pace;
}

void PelTraceMgrDispatcher::RemovePacedSubscriber(Pace* pace)
{
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        paces.removeAll(pace);
        delete pace;
    }
    MadeRoom();
}

void PelTraceMgrDispatcher::Handled(Pace* pace)
{
    pace->handled.fetch_add(1);
    if (postersWaiting.load() > 0)
        MadeRoom();
}

void PelTraceMgrDispatcher::MadeRoom()
{
    std::lock_guard<std::mutex> lock(waitMutex);
    roomMade.notify_all();
}

std::int64_t PelTraceMgrDispatcher::Slowest() const
{
    std::int64_t slowest = handedOn.load();
    for (const Pace* pace : paces) {
        // A subscriber whose thread does not run makes no room.
        if (pace->thread->isRunning())
            slowest = std::min(slowest, pace->handled.load());
    }
    return slowest;
}

bool PelTraceMgrDispatcher::MayWait() const
{
    // Nobody would make room once the loop has ended, nor before the
    // application object exists (the loop waits for it); and the threads
    // that make room never wait for it.
    if (!serving.load() || !QCoreApplication::instance())
        return false;
    QThread* const current = QThread::currentThread();
    if (current == this)
        return false;
    for (const Pace* pace : paces) {
        if (pace->thread == current)
            return false;
    }
    return true;
}

void PelTraceMgrDispatcher::WaitForRoom()
{
    std::unique_lock<std::mutex> lock(waitMutex);
    auto room = [this] {
        const std::int64_t slowest = Slowest();
        slowestSeen.store(slowest);
        return posted.load() - slowest < maxQueued.load();
    };
    if (room() || !MayWait())
        return;
    ++postersWaiting;
    // Short slices: a subscriber may end without a word.
    while (!room() && serving.load())
        roomMade.wait_for(lock, std::chrono::milliseconds(20));
    --postersWaiting;
}

PelTraceMgrDispatcher* PelTraceMgrDispatcher::Instance()
{
    // A function-local static is created exactly once even when two threads
    // trace for the first time together.
    static PelTraceMgrDispatcher* const DefaultTraceDispatcher = [] {
        auto* d = new PelTraceMgrDispatcher();
        SThread::ErrorHook = &PelTraceMgrDispatcher::OnSThreadError;
        return d;
    }();
    return DefaultTraceDispatcher;
}

void PelTraceMgrDispatcher::Post(const PelTraceMgrMsg& m)
{
    // Counts only grow, so a figure under the bound against the last seen
    // progress is under it for sure, and the caller goes on at once.
    if (posted.load() - slowestSeen.load() >= maxQueued.load())
        WaitForRoom();
    posted.fetch_add(1);
    auto* node = new Node;
    node->msg = PelTraceMgrMsgPtr::create(m);
    // Sequentially consistent throughout: the record is linked before the flag
    // is read, so a reader that clears the flag afterwards finds the record,
    // and if it cleared it before, this post sends a new wake-up.
    Node* prev = head.exchange(node);
    prev->next.store(node);
    if (!wakePending.load() && !wakePending.exchange(true))
        QMetaObject::invokeMethod(this, &PelTraceMgrDispatcher::Drain, Qt::QueuedConnection);
}

void PelTraceMgrDispatcher::Drain()
{
    wakePending.store(false);
    while (Node* next = tail->next.load()) {
        delete tail;
        tail = next; // the node just read becomes the queue's empty head
        OnQueueNewMessage(std::move(next->msg));
        handedOn.fetch_add(1);
        if (postersWaiting.load() > 0)
            MadeRoom();
    }
}

void PelTraceMgrDispatcher::WaitIdle()
{
    if (!isRunning() || QThread::currentThread() == this)
        return;
    QMetaObject::invokeMethod(this, [this] { Drain(); }, Qt::BlockingQueuedConnection);
}

void PelTraceMgrDispatcher::Trace(int level, const QString& module, const QString& text)
{
    PelTraceMgrMsg m;
    m.time = PelTraceMgrMsg::Now();
    m.level = level;
    m.text = text;
    m.module = module;
    Instance()->Post(m);
}

void PelTraceMgrDispatcher::OnSThreadError(const QString& text)
{
    Instance()->Trace(PelTraceMgrLevel::Error, QStringLiteral("SThread"), text);
}

void PelTraceMgrDispatcher::OnQueueNewMessage(PelTraceMgrMsgPtr M)
{
    emit NewMessage(M);
}

void PelTraceMgrDispatcher::Execute()
{
    RunEventLoop();
    serving.store(false);
    MadeRoom();
}
