#pragma once

#include "instrument/InstrumentLock.h"

#include <QSemaphore>

#include <thread>

// Another thread holds the instrument while this lives, as the worker does
// during a download.
class HeldInstrument {
public:
    HeldInstrument()
        : holder([this] {
            InstrumentLock lock(InstrumentLock::Mode::Wait);
            held.release();
            release.acquire();
        })
    {
        held.acquire();
    }
    ~HeldInstrument() { Release(); }
    HeldInstrument(const HeldInstrument&) = delete;
    HeldInstrument& operator=(const HeldInstrument&) = delete;

    void Release()
    {
        if (!holder.joinable())
            return;
        release.release();
        holder.join();
    }

private:
    QSemaphore held, release;
    std::thread holder;
};
