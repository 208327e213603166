/*
 * Implements the instrument lock over one process-wide recursive mutex. The constructor resolves
 * Auto to Try on the GUI thread and to Wait elsewhere. A per-thread depth count makes only the
 * outermost lock of a thread call comm_begin_operation(). The destructor unlocks only a lock it
 * actually took.
 */
#include "instrument/InstrumentLock.h"

#include "instrument/comm.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace {
std::recursive_mutex& instrumentMutex()
{
    static std::recursive_mutex m;
    return m;
}

// How many locks this thread holds: the first one begins an operation.
thread_local int t_depth = 0;

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object no thread counts as the GUI thread, so Auto always waits.
    return app && QThread::currentThread() == app->thread();
}
}

InstrumentLock::InstrumentLock(Mode mode)
{
    if (mode == Mode::Auto)
        mode = onGuiThread() ? Mode::Try : Mode::Wait;
    if (mode == Mode::Try) {
        held = instrumentMutex().try_lock();
    } else {
        instrumentMutex().lock();
        held = true;
    }
    // Inner reentrant locks skip the call, so nested operations share the one begun by the
    // outermost.
    if (held && t_depth++ == 0)
        comm_begin_operation();
}

InstrumentLock::~InstrumentLock()
{
    if (held) {
        --t_depth;
        instrumentMutex().unlock();
    }
}

QString InstrumentLock::BusyText()
{
    return QStringLiteral("The instrument is busy with a download; try again when it ends.");
}

std::string InstrumentLock::BusyTextStd()
{
    return BusyText().toStdString();
}
