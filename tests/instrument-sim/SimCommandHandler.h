#pragma once

#include "SimState.h"

#include <string>

namespace sim {

class SimInstrument;

// Extension point: answers serial commands the core does not know (or answers
// them in its own way). Handlers are asked first, in the order they were added,
// for every command line that no rule silenced or replaced. A handler may also
// only watch a line (say, empty its card on "$PU:makefs;") and return false to
// let the core answer it.
class SimCommandHandler {
public:
    virtual ~SimCommandHandler() = default;

    // Called on the simulator's thread with its state locked. Return true when
    // the line was taken; `answer` (empty for none) then goes out through the
    // delay and split rules like the core's answers. Never call a locking
    // member of `instrument` from here except sendUnasked.
    virtual bool handle(SimInstrument& instrument, const std::string& line, SimState& state, std::string& answer) = 0;
};

} // namespace sim
