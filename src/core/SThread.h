#pragma once

#include <QString>
#include <QThread>

// Base of every thread object of the program. The object lives in its own
// thread, so the queued slots of a subclass run there. An exception escaping
// Execute() is reported through OnError() and ends the thread.
class SThread : public QThread {
    Q_OBJECT
public:
    using ErrorHookFn = void (*)(const QString& text);

    // The parent is deliberately not passed on: no Qt parent ever deletes an SThread.
    explicit SThread(QObject* parent = nullptr);

    // Reports an error of this thread through ErrorHook, or to Qt's warning
    // output while no hook is installed.
    virtual void OnError(const QString& text);

    // Returns once everything queued to this thread before the call has been
    // handled. Does nothing on the thread itself or when it is not running.
    virtual void WaitIdle();

    // Ends the thread's event loop and joins it; used at exit so that no
    // thread outlives the objects it uses. Events still queued are not handled.
    void StopAndWait();

    bool restartOnException = false;

    // Installed once by the default trace dispatcher.
    static ErrorHookFn ErrorHook;

protected:
    void run() override;
    virtual void Execute() = 0;

    // Execute() body of threads that serve queued slots. A thread started
    // during static initialisation waits for the application object first:
    // Qt delivers no event before it exists.
    void RunEventLoop();
};
