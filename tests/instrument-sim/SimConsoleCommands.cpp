/*
 * Extends the simulated controller with the console's "$PU:" commands. "$PU:datareq;" steps
 * through the synthetic lines one request at a time. "$PU:filedump" records the request and has
 * the UDP server send the named file. The instrument's thread calls handle, while tests call the
 * setters and FileRequests from their own thread, so one mutex guards every member.
 */
#include "SimConsoleCommands.h"

#include "SimText.h"
#include "SimUdpServer.h"

#include <cstdlib>

namespace sim {

// By default there is a header line and two data lines, so a read with no setup yields OK, three
// lines, then EOF.
SimConsoleCommands::SimConsoleCommands(SimUdpServer& s)
    : server(s)
    , synthetic(std::vector<std::string>{
          "HW_CONF,SIM001,1,ACQ_CTD,0,LSIM01,1,0,0,PS01,0",
          "20240101-120000_000,1.5,12.3,1:100,5,0.1,0.2;",
          "20240101-120001_001,2.5,12.3,1:100,6,0.1,0.2;",
      })
{
}

bool SimConsoleCommands::handle(SimInstrument&, const std::string& line, SimState& state, std::string& answer)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Other lines, and every line while the processing unit is off, go to the core, which stays
    // silent for "$PU:" lines when the unit is off.
    if (!startsWith(line, "$PU:") || !state.puPowered)
        return false;

    if (line == "$PU:datareq;") {
        answer = DataRequest();
        return true;
    }
    std::string args;
    if (argsOf(line, "$PU:filedump,", args)) {
        const std::vector<std::string> fields = splitFields(args);
        // Returning false lets the core answer this line with "[PU]:$err;".
        if (fields.size() != 4)
            return false; // the application's form, or garbage
        // A port that is not a number becomes 0 through atoi.
        const FileRequest r{fields[0], fields[1], std::atoi(fields[2].c_str()), fields[3]};
        requests.push_back(r);
        server.SetTarget(r.ip, r.port);
        server.SendFile(r.path, ConsolePacketSize);
        answer = "[PU]:$filedump:OK;\n";
        return true;
    }
    return false;
}

std::string SimConsoleCommands::DataRequest()
{
    if (cursor < 0) {
        if (!synthetic)
            return "[PU]:$datareq:FAILED;\n";
        cursor = 0;
        return "[PU]:$datareq:OK;\n";
    }
    if (failAfter >= 0 && cursor >= failAfter) {
        cursor = -1;
        return "[PU]:$datareq:ERROR;\n";
    }
    if (std::size_t(cursor) < synthetic->size())
        return "[PU]:" + (*synthetic)[std::size_t(cursor++)] + "\n";
    cursor = -1;
    return "[PU]:$datareq:EOF;\n";
}

void SimConsoleCommands::SetSyntheticData(std::optional<std::vector<std::string>> lines)
{
    std::lock_guard<std::mutex> lock(mutex);
    synthetic = std::move(lines);
    // A new data set always starts a fresh transfer with a status answer.
    cursor = -1;
}

void SimConsoleCommands::FailReadingAfter(int lines)
{
    std::lock_guard<std::mutex> lock(mutex);
    failAfter = lines;
}

std::vector<SimConsoleCommands::FileRequest> SimConsoleCommands::FileRequests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

} // namespace sim
