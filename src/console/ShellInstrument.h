#pragma once

#include "instrument/InstrumentLock.h"

// The instrument for one console command or raw line: tried, never waited
// for (the shell runs on the GUI thread). When another exchange (a download
// of the worker) holds it, the busy line is printed under the handler's name
// and the command must touch nothing.
class ShellInstrument {
public:
    explicit ShellInstrument(const char* handler);
    explicit operator bool() const { return lock.owns(); }

private:
    InstrumentLock lock;
};
