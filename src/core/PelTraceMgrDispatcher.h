#pragma once

#include "core/PelTraceMgrMsg.h"
#include "core/SThread.h"

#include <atomic>

// Carries trace records from any thread to its subscribers. A caller only
// copies the record and queues it; the dispatcher's own thread fans it out
// through NewMessage, and each subscriber handles it in its own thread.
class PelTraceMgrDispatcher : public SThread {
    Q_OBJECT
public:
    PelTraceMgrDispatcher();
    ~PelTraceMgrDispatcher() override;

    // The default dispatcher, created once on first use (thread-safe).
    static PelTraceMgrDispatcher* Instance();

    // Copies the record and hands it to this dispatcher's thread. Never blocks
    // on I/O nor on a lock.
    void Post(const PelTraceMgrMsg& m);

    // Stamps the current time and posts to the default dispatcher, whichever
    // dispatcher it is called on.
    void Trace(int level, const QString& module, const QString& text);

    static void OnSThreadError(const QString& text);

    // Also hands on every record queued before the call.
    void WaitIdle() override;

signals:
    void NewMessage(PelTraceMgrMsgPtr M);

public slots:
    void OnQueueNewMessage(PelTraceMgrMsgPtr M);

protected:
    void Execute() override;

private:
    // Hands on every queued record, in queue order.
    void Drain();

    // Lock-free queue, many posting threads and this thread as the one
    // reader: posters contend neither on a mutex nor on Qt's event queue, and
    // only the post that finds no wake-up pending posts one.
    struct Node;
    std::atomic<Node*> head;
    Node* tail;
    std::atomic<bool> wakePending{false};
};
