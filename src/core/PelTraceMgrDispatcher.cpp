#include "core/PelTraceMgrDispatcher.h"

#include "core/PelTraceMgrShutdown.h"

PelTraceMgrDispatcher::PelTraceMgrDispatcher()
{
    qRegisterMetaType<PelTraceMgrMsg>("PelTraceMgrMsg");
    qRegisterMetaType<PelTraceMgrMsgPtr>("PelTraceMgrMsgPtr");
    // Made before the thread starts, so a record posted right after creation
    // waits in the event queue until the loop runs.
    connect(this, &PelTraceMgrDispatcher::EnQueueNewMessage, this,
            &PelTraceMgrDispatcher::OnQueueNewMessage, Qt::QueuedConnection);
    PelTraceMgrShutdown::RegisterDispatcher(this);
    start(QThread::InheritPriority);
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
    emit EnQueueNewMessage(PelTraceMgrMsgPtr::create(m));
}

void PelTraceMgrDispatcher::Trace(int level, const QString& module, const QString& text)
{
    PelTraceMgrMsg m;
    m.time = QDateTime::currentDateTime();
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
