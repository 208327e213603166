#pragma once

#include "core/PelTraceMgrMsg.h"
#include "core/SThread.h"

#include <QVector>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Carries trace records from any thread to its subscribers. A caller only
// copies the record and queues it; the dispatcher's own thread fans it out
// through NewMessage, and each subscriber handles it in its own thread.
//
// Bounded: a thread tracing faster than the log writers write would
// otherwise grow memory without end. At most MaxQueued records are on their
// way, from the caller to the slowest paced subscriber (the log writers);
// past that the caller waits for room, and nothing is dropped. The
// dispatcher's own thread and the paced subscribers never wait, so whoever
// waits always has someone making room.
class PelTraceMgrDispatcher : public SThread {
    Q_OBJECT
public:
    static constexpr std::int64_t DefaultMaxQueued = 1000000;

    PelTraceMgrDispatcher();
    ~PelTraceMgrDispatcher() override;

    // The bound (tests and timing programs set a small one).
    void SetMaxQueued(std::int64_t records);
    std::int64_t MaxQueued() const { return maxQueued.load(); }

    // A subscriber that lives in its own thread and reports each record it
    // was handed, whatever it did with it, through Handled().
    struct Pace;
    Pace* AddPacedSubscriber(QThread* thread);
    void RemovePacedSubscriber(Pace* pace);
    void Handled(Pace* pace);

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
    // Posting thread: waits until there is room, unless it must not.
    void WaitForRoom();
    // Call with waitMutex held.
    bool MayWait() const;
    // Records handled by the slowest paced subscriber (or handed on, without
    // any); call with waitMutex held.
    std::int64_t Slowest() const;
    void MadeRoom();

    // Lock-free queue, many posting threads and this thread as the one
    // reader: posters contend neither on a mutex nor on Qt's event queue, and
    // only the post that finds no wake-up pending posts one.
    struct Node;
    std::atomic<Node*> head;
    Node* tail;
    std::atomic<bool> wakePending{false};

    std::atomic<std::int64_t> maxQueued{DefaultMaxQueued};
    std::atomic<std::int64_t> posted{0};
    std::atomic<std::int64_t> handedOn{0};
    std::atomic<std::int64_t> slowestSeen{0}; // a lower bound of Slowest(), for the callers' quick test
    std::atomic<int> postersWaiting{0};
    std::atomic<bool> serving{false}; // from start until the loop ends: waiting makes sense
    mutable std::mutex waitMutex; // the paced subscribers and the wait
    std::condition_variable roomMade;
    QVector<Pace*> paces;
};

struct PelTraceMgrDispatcher::Pace {
    QThread* thread;
    std::atomic<std::int64_t> handled;
};
