#include "SimUdpCommands.h"

#include "SimText.h"

#include <vector>

namespace sim {

namespace {
// The fields of "<prefix>a,b,c;", or false when the line is not of that form.
bool arguments(const std::string& line, const std::string& prefix, std::vector<std::string>& out)
{
    std::string args;
    if (!argsOf(line, prefix, args))
        return false;
    out = splitFields(args);
    return true;
}
}

SimUdpCommands::SimUdpCommands(SimUdpServer& s, SimUdpCard& c)
    : server(s)
    , card(c)
{
}

bool SimUdpCommands::handle(SimInstrument&, const std::string& line, SimState& state, std::string& answer)
{
    // A unit that restarts or loses its power never sends what it still had
    // to send, and comes back with its link down; the core answers the command.
    if (state.supervisor && (line == "$SUreboot;" || line == "$POWERPUset:0;"))
        server.PowerOff();
    if (!startsWith(line, "$PU:") || !state.puPowered)
        return false; // the core answers (nothing while the unit is off)

    if (line == "$PU:ethlink,1;" || line == "$PU:ethlink,0;") {
        server.SetLinkUp(line[12] == '1');
        return false; // the core answers and keeps its own flag
    }
    std::vector<std::string> args;
    if (arguments(line, "$PU:ethlink,2,", args)) {
        // LP units take the host's MAC address too; HF units do not.
        const size_t expected = state.model == Model::LP ? 3 : 2;
        if (args.size() != expected) {
            answer = "[PU]:$err;\n";
            return true;
        }
        server.SetTarget(args[0], std::atoi(args[1].c_str()));
        {
            std::lock_guard<std::mutex> lock(mutex);
            mac = expected == 3 ? args[2] : std::string();
        }
        // Only names the host: the link itself comes up with "$PU:ethlink,1;".
        answer = server.HasTarget() ? "[PU]:$ethlink:OK;\n" : "[PU]:$err;\n";
        return true;
    }
    if (line == "$PU:treeupdate;") {
        card.UpdateTree();
        answer = "[PU]:$treeupdate:OK;\n";
        return true;
    }
    if (arguments(line, "$PU:filedump,", args) && args.size() == 1) {
        server.SendFile(args[0]);
        answer = "[PU]:$filedump:OK;\n";
        return true;
    }
    if (arguments(line, "$PU:framedump,", args) && args.size() == 2) {
        server.SendFrame(std::atoi(args[0].c_str()), std::atoi(args[1].c_str()));
        answer = "[PU]:$framedump:OK;\n";
        return true;
    }
    return false;
}

std::string SimUdpCommands::LinkMac() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return mac;
}

}
