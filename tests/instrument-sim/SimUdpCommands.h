#pragma once

#include "SimCommandHandler.h"
#include "SimUdpCard.h"
#include "SimUdpServer.h"

#include <mutex>
#include <string>

namespace sim {

// The processing unit's download commands on the serial line, handed to the
// UDP side: the Ethernet link towards the host ("$PU:ethlink,2,..."), the
// listing rebuild ("$PU:treeupdate;"), a file ("$PU:filedump,<path>;") and a
// live frame ("$PU:framedump,<light>,<correction>;"). The unit only hears
// them while it is powered; a reboot or a power-off drops what it had yet to
// send and takes its link down until "$PU:ethlink,1;" brings it up again.
class SimUdpCommands : public SimCommandHandler {
public:
    SimUdpCommands(SimUdpServer& server, SimUdpCard& card);

    bool handle(SimInstrument& instrument, const std::string& line, SimState& state, std::string& answer) override;

    // The MAC address the last LP link request carried.
    std::string LinkMac() const;

private:
    SimUdpServer& server;
    SimUdpCard& card;
    mutable std::mutex mutex;
    std::string mac;
};

}
