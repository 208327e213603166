/*
 * Runs a thread object whose QObject lives in the thread itself. run() calls the subclass's
 * Execute(), reports any escaping exception through OnError(), and calls Execute() again only
 * while restartOnException is set. Other threads call WaitIdle() to drain its queue and
 * StopAndWait() to join it, in that order at shutdown.
 */
#include "core/SThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtDebug>

#include <exception>

SThread::ErrorHookFn SThread::ErrorHook = nullptr;

SThread::SThread(QObject* /*parent*/)
    : QThread(nullptr)
{
    // The object moves into its own thread, so queued slots and the WaitIdle probe run here and
    // not in the creating thread.
    moveToThread(this);
}

void SThread::OnError(const QString& text)
{
    if (ErrorHook)
        ErrorHook(QStringLiteral("SThread %1 : %2").arg(objectName(), text));
    else
        qWarning().noquote() << QStringLiteral("SThread ") + objectName() + QStringLiteral(" : ") + text;
}

void SThread::WaitIdle()
{
    // On its own thread a blocking queued call would wait for the very loop that has to run it,
    // and never return.
    if (!isRunning() || QThread::currentThread() == this)
        return;
    // Queued events are handled in order, so the empty call runs after
    // everything posted before it.
    QMetaObject::invokeMethod(this, [] {}, Qt::BlockingQueuedConnection);
}

void SThread::StopAndWait()
{
    if (!isRunning())
        return;
    requestInterruption();
    quit();
    wait();
}

void SThread::RunEventLoop()
{
    // The loop only checks for an interruption here, so StopAndWait can still end a thread that is
    // waiting for the application object.
    while (!QCoreApplication::instance()) {
        if (isInterruptionRequested())
            return;
        QThread::msleep(5);
    }
    exec();
}

void SThread::run()
{
    for (;;) {
        try {
            Execute();
            return;
        } catch (const std::exception& e) {
            OnError(QStringLiteral("Exception C++ Non Traité dans un SThread : %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            OnError(QStringLiteral("Exception C++ Non Traité dans un SThread "));
        }
        // The pause comes before any restart, so an Execute() that throws at once repeats at most
        // ten times a second.
        QThread::msleep(100);
        if (!restartOnException)
            return;
    }
}
