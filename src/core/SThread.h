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

    // Ends the thread's event loop and waits for it; used at exit so that no
    // thread outlives the objects it uses.
    void StopAndWait();

    bool restartOnException = false;

    // Installed once by the default trace dispatcher.
    static ErrorHookFn ErrorHook;

protected:
    void run() override;
    virtual void Execute() = 0;
};
