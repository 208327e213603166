#pragma once

#include "SimCommandHandler.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class SimUdpServer;

namespace sim {

// What only the console asks of the instrument:
// - the synthetic data of the last acquisition, one line per "$PU:datareq;"
//   (the first request is answered with a status, the lines follow, a last
//   status ends the file);
// - the console's file request "$PU:filedump,<path>,<ip>,<port>,<mac>;", sent
//   to the address and port it names in datagrams of 1024 bytes;
// - the controller's ready answer once the processing unit was switched off.
class SimConsoleCommands : public SimCommandHandler {
public:
    static constexpr int ConsolePacketSize = 1024;

    struct FileRequest {
        std::string path;
        std::string ip;
        int port = 0;
        std::string mac;
    };

    explicit SimConsoleCommands(SimUdpServer& server);

    bool handle(SimInstrument& instrument, const std::string& line, SimState& state, std::string& answer) override;

    // The synthetic data file as lines without their line feed; nullopt when
    // the last acquisition made none.
    void SetSyntheticData(std::optional<std::vector<std::string>> lines);
    // The reading breaks with an error status after this many data lines (-1: never).
    void FailReadingAfter(int lines);
    std::vector<FileRequest> FileRequests() const;

private:
    std::string DataRequest();

    SimUdpServer& server;
    mutable std::mutex mutex;
    std::optional<std::vector<std::string>> synthetic;
    int failAfter = -1;
    int cursor = -1; // next line to send; -1 while no transfer runs
    std::vector<FileRequest> requests;
};

} // namespace sim
