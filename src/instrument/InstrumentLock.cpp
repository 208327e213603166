#include "instrument/InstrumentLock.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace {
std::recursive_mutex& instrumentMutex()
{
    static std::recursive_mutex m;
    return m;
}

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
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
}

InstrumentLock::~InstrumentLock()
{
    if (held)
        instrumentMutex().unlock();
}

QString InstrumentLock::BusyText()
{
    return QStringLiteral("The instrument is busy with a download; try again when it ends.");
}

std::string InstrumentLock::BusyTextStd()
{
    return BusyText().toStdString();
}
