#pragma once

class SThread;
class PelTraceMgrDispatcher;

// Orderly end of the trace threads at exit: every record posted so far is
// handed on by the dispatchers, written by the subscriber threads, and then
// all of these threads are stopped and joined, before static objects go.
namespace PelTraceMgrShutdown {
void RegisterDispatcher(PelTraceMgrDispatcher* dispatcher);
// Threads that subscribe to dispatchers (the log writers).
void RegisterSubscriber(SThread* subscriber);
void UnregisterSubscriber(SThread* subscriber);

// Waits until everything posted before the call has reached every subscriber
// thread and been handled there.
void Flush();
// Flush(), then stops and joins subscriber and dispatcher threads. Records
// posted afterwards are dropped. Must run while the application object still
// exists: Qt delivers no queued event without it, so a flush after its
// destruction would silently lose the last records.
void StopAll();
}
