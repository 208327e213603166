/*
 * Takes the instrument lock without waiting and prints the busy line under the handler's name when
 * another exchange holds it.
 */
#include "console/ShellInstrument.h"

#include "instrument/term.h"

ShellInstrument::ShellInstrument(const char* handler)
    : lock(InstrumentLock::Mode::Try)
{
    if (!lock)
        term_print("\n[ERROR]: (%s) %s\n", handler, InstrumentLock::BusyTextStd().c_str());
}
