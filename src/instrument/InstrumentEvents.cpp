#include "instrument/InstrumentEvents.h"

InstrumentEvents* InstrumentEvents::Instance()
{
    // Never destroyed: emitters may outlive the application object.
    static InstrumentEvents* const instance = new InstrumentEvents;
    return instance;
}
