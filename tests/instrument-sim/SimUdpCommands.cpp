#include "SimUdpCommands.h"

#include <sstream>
#include <vector>

namespace sim {

namespace {
// The arguments of "<prefix>a,b,c;", or false when the line is not of that form.
bool arguments(const std::string& line, const std::string& prefix, std::vector<std::string>& out)
{
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() <= prefix.size() || line.back() != ';')
        return false;
    out.clear();
    std::stringstream s(line.substr(prefix.size(), line.size() - prefix.size() - 1));
    std::string field;
    while (std::getline(s, field, ','))
        out.push_back(field);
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
    if (line.compare(0, 4, "$PU:") != 0 || !state.puPowered)
        return false; // the core answers (nothing while the unit is off)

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
        state.ethLinkUp = server.HasTarget();
        answer = state.ethLinkUp ? "[PU]:$ethlink:OK;\n" : "[PU]:$err;\n";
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
