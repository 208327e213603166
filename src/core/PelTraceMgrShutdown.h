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

// Waits until everything posted before the call has reached every subscriber thread.
void Flush();
// Flush(), then stops and joins subscriber and dispatcher threads. Traces
// posted afterwards are dropped.
void StopAll();
}
