// A simulated ZEM6 controller on a pseudo-terminal, for trying the program by
// hand: start it, put the printed device (or the stable link that --link
// makes to it) into the program's serial port setting, and watch the commands
// arrive. Files and frames go over UDP from 127.0.0.1 to the address the
// program's link request names.
//
// Unless --thin-card is given, the card holds what a camera brings back from
// a cruise (a deep profile with vignettes and a frame, a time series, the
// self-check) and the instrument has a pressure sensor, so that the whole
// road (download, sample, processing, exports, CTD programming) can be tried.
#include "SimInstrument.h"
#include "SimConsoleCommands.h"
#include "SimSequenceCard.h"
#include "SimUdpCommands.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

// Where a link points, empty when path is no symbolic link.
std::string linkTarget(const std::string& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string() : std::string(buffer, size_t(n));
}

// Makes `path` a symbolic link to `device`. A link to a pseudo-terminal, as an
// earlier run leaves it when it is killed, is replaced in one step (a new link
// renamed over it); anything else at `path` is left alone and refused.
bool placeLink(const std::string& path, const std::string& device, std::string& error)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = path + " exists and is not a symbolic link: not replaced";
            return false;
        }
        if (linkTarget(path).rfind("/dev/pts/", 0) != 0) {
            error = path + " is a link to " + linkTarget(path) + ", not to a pseudo-terminal: not replaced";
            return false;
        }
    } else if (errno != ENOENT) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const std::string aside = path + ".new" + std::to_string(::getpid());
    ::unlink(aside.c_str()); // a leftover of a run with the same process id
    if (::symlink(device.c_str(), aside.c_str()) != 0 || ::rename(aside.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(aside.c_str());
        return false;
    }
    return true;
}
}

int main(int argc, char** argv)
{
    sim::Model model = sim::Model::LP;
    bool unpaced = false;
    bool nulNoise = false, babbling = false;
    bool thinCard = false;
    std::string link;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
            const char* m = argv[++i];
            model = std::strcmp(m, "HF") == 0 ? sim::Model::HF : sim::Model::LP;
        } else if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
            link = argv[++i];
        } else if (std::strcmp(argv[i], "--thin-card") == 0) {
            thinCard = true;
        } else if (std::strcmp(argv[i], "--unpaced") == 0) {
            unpaced = true;
        } else if (std::strcmp(argv[i], "--nul-noise") == 0) {
            nulNoise = true;
        } else if (std::strcmp(argv[i], "--babbling") == 0) {
            babbling = true;
        } else {
            std::fprintf(stderr,
                "usage: %s [--model LP|HF] [--link PATH] [--thin-card] [--unpaced] [--nul-noise | --babbling]\n"
                "  --link PATH   a symbolic link to the pseudo-terminal at PATH, removed on exit\n"
                "  --thin-card   two small sequences without usable data instead of a cruise's card,\n"
                "                and no pressure sensor\n",
                argv[0]);
            return 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    std::signal(SIGPIPE, SIG_IGN); // a closed output must not stop us before the link goes

    sim::SimInstrument instrument(model);
    SimUdpCard card; // the thin card
    if (!thinCard) {
        const std::string cameraRef = instrument.hardwareValue("Camera_ref");
        SimSequenceCard::FillCruise(card, cameraRef);
        instrument.setHardwareValue("Pressure_sensor_ref", SimSequenceCard::PressureSensor);
    }
    SimUdpServer udp(card);
    if (!udp.Start()) {
        std::fprintf(stderr, "cannot open the UDP socket\n");
        return 1;
    }
    udp.SetRate(unpaced ? 0 : SimUdpServer::LinkRate);
    instrument.addHandler(std::make_shared<sim::SimUdpCommands>(udp, card));
    instrument.addHandler(std::make_shared<sim::SimConsoleCommands>(udp));
    const std::string device = instrument.devicePath();
    if (!link.empty()) {
        std::string error;
        if (!placeLink(link, device, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    if (nulNoise)
        instrument.startNulNoise();
    else if (babbling)
        instrument.startBabbling();
    std::printf("ZEM6-%s simulator on %s%s%s (Ctrl-C to stop)\n", model == sim::Model::HF ? "HF" : "LP",
        device.c_str(), link.empty() ? "" : ", linked from ", link.c_str());
    std::fflush(stdout);
    std::size_t shown = 0;
    while (!g_stop) {
        instrument.waitForCommands(int(shown) + 1, 200);
        const auto lines = instrument.commands();
        for (; shown < lines.size(); ++shown)
            std::printf("<- %s\n", lines[shown].c_str());
        std::fflush(stdout);
    }
    // A later run may have taken the link over: only our own goes.
    if (!link.empty() && linkTarget(link) == device)
        ::unlink(link.c_str());
    return 0;
}
