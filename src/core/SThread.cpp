#include "core/SThread.h"

#include <QtDebug>

#include <exception>

SThread::ErrorHookFn SThread::ErrorHook = nullptr;

SThread::SThread(QObject* /*parent*/)
    : QThread(nullptr)
{
    moveToThread(this);
}

void SThread::OnError(const QString& text)
{
    if (ErrorHook)
        ErrorHook(QStringLiteral("SThread %1 : %2").arg(objectName(), text));
    else
        qWarning().noquote() << QStringLiteral("SThread ") + objectName() + QStringLiteral(" : ") + text;
}

void SThread::StopAndWait()
{
    if (!isRunning())
        return;
    quit();
    wait();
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
        QThread::msleep(100);
        if (!restartOnException)
            return;
    }
}
