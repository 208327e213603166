// A simulated ZEM6 controller on a pseudo-terminal, for trying the program by
// hand: start it, put the printed device into the program's serial port
// setting, and watch the commands arrive. Files and frames go over UDP from
// 127.0.0.1 to the address the program's link request names.
#include "SimInstrument.h"
#include "SimConsoleCommands.h"
#include "SimUdpCommands.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
}

int main(int argc, char** argv)
{
    sim::Model model = sim::Model::LP;
    bool unpaced = false;
    bool nulNoise = false, babbling = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
            const char* m = argv[++i];
            model = std::strcmp(m, "HF") == 0 ? sim::Model::HF : sim::Model::LP;
        } else if (std::strcmp(argv[i], "--unpaced") == 0) {
            unpaced = true;
        } else if (std::strcmp(argv[i], "--nul-noise") == 0) {
            nulNoise = true;
        } else if (std::strcmp(argv[i], "--babbling") == 0) {
            babbling = true;
        } else {
            std::fprintf(stderr, "usage: %s [--model LP|HF] [--unpaced] [--nul-noise | --babbling]\n", argv[0]);
            return 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    sim::SimInstrument instrument(model);
    SimUdpCard card;
    SimUdpServer udp(card);
    if (!udp.Start()) {
        std::fprintf(stderr, "cannot open the UDP socket\n");
        return 1;
    }
    udp.SetRate(unpaced ? 0 : SimUdpServer::LinkRate);
    instrument.addHandler(std::make_shared<sim::SimUdpCommands>(udp, card));
    instrument.addHandler(std::make_shared<sim::SimConsoleCommands>(udp));
    if (nulNoise)
        instrument.startNulNoise();
    else if (babbling)
        instrument.startBabbling();
    std::printf("ZEM6-%s simulator on %s (Ctrl-C to stop)\n", model == sim::Model::HF ? "HF" : "LP",
        instrument.devicePath().c_str());
    std::fflush(stdout);
    std::size_t shown = 0;
    while (!g_stop) {
        instrument.waitForCommands(int(shown) + 1, 200);
        const auto lines = instrument.commands();
        for (; shown < lines.size(); ++shown)
            std::printf("<- %s\n", lines[shown].c_str());
        std::fflush(stdout);
    }
    return 0;
}
