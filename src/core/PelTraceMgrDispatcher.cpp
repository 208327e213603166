#include "core/PelTraceMgrDispatcher.h"

#include "core/PelTraceMgrShutdown.h"

#include <QMetaObject>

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
}
