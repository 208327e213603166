#include "mainwindow/TerminateClose.h"

#include "core/MessageBoxSeam.h"
#include "core/PelTraceMgrDispatcher.h"
#include "core/QMobelApplication.h"
#include "project/CThWorker.h"

#include <QCoreApplication>

namespace {
void Trace(int level, const QString& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, QStringLiteral("MainWindow"), text);
}

bool WorkerIdle()
{
    return !g_Worker || g_Worker->Idle();
}
}

TerminateClose::TerminateClose(QuitFn quitFn)
    : quit(std::move(quitFn))
{
    QMobelApplication::WatchTerminate(this, [this] { Begin(); });
}

TerminateClose::~TerminateClose()
{
    // Written here, not when the loops were told to end: what the GUI thread
    // was doing then (a merge, a live frame) ends after that, and traces.
    if (quitting)
        Trace(PelTraceMgrLevel::Information, QStringLiteral("DIZovo closed on SIGTERM"));
    // No box is shown from here on either: the window's end and the shutdown
    // of the worker and of the traces still come, and SIGTERM is ignored
    // now, so a box would wait for ever. The state lasts until the process
    // ends.
}

void TerminateClose::QuitApplication(int code)
{
    QCoreApplication::exit(code);
}

void TerminateClose::Begin()
{
    if (ending)
        return;
    ending = true;
    MessageBoxSeam::SetUnattended(true);
    Trace(PelTraceMgrLevel::Information, QStringLiteral("SIGTERM received: the program closes"));
    if (g_Worker) {
        if (!WorkerIdle())
            Trace(PelTraceMgrLevel::Warning, QStringLiteral("SIGTERM: the running task is stopped and the queued "
                                                            "ones dropped before the program closes"));
        g_Worker->RequestEnd();
        // The worker tells every change of its state by this signal, the end of a task last.
        connect(g_Worker, &CThWorker::UpdatedCounter, this, &TerminateClose::QuitWhenIdle);
    }
    QuitWhenIdle();
}

void TerminateClose::QuitWhenIdle()
{
    if (!ending || quitting || !WorkerIdle())
        return;
    quitting = true;
    quit(0);
}
