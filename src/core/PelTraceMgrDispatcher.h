#pragma once

#include "core/PelTraceMgrMsg.h"
#include "core/SThread.h"

// Carries trace records from any thread to its subscribers. A caller only
// copies the record and posts it; the dispatcher's own thread fans it out
// through NewMessage, and each subscriber handles it in its own thread.
class PelTraceMgrDispatcher : public SThread {
    Q_OBJECT
public:
    PelTraceMgrDispatcher();

    // The default dispatcher, created once on first use (thread-safe).
    static PelTraceMgrDispatcher* Instance();

    // Copies the record and hands it to this dispatcher's thread. Never blocks on I/O.
    void Post(const PelTraceMgrMsg& m);

    // Stamps the current time and posts to the default dispatcher, whichever
    // dispatcher it is called on.
    void Trace(int level, const QString& module, const QString& text);

    static void OnSThreadError(const QString& text);

signals:
    void NewMessage(PelTraceMgrMsgPtr M);
    void EnQueueNewMessage(PelTraceMgrMsgPtr M);

public slots:
    void OnQueueNewMessage(PelTraceMgrMsgPtr M);

protected:
    void Execute() override;
};
