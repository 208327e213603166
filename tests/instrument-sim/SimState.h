#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Model { LP, HF };

// Names of the 25 hardware values, in the order of the instrument's strings.
const std::vector<std::string>& HardwareNames();
// Positions of the two values the instrument keeps itself (never set).
constexpr int kStorageCapacityIndex = 10;
constexpr int kLastModificationIndex = 23;
constexpr int kHardwareCount = 25;
constexpr int kAcquisitionCount = 20;
constexpr int kSlotCount = 10;
constexpr std::size_t kMaxTimePrograms = 128;

// The storage card's figures as the controller reports them; its files are
// the UDP side's (SimUdpCard).
struct SimStorageCard {
    std::uint64_t totalMB = 30436;
    std::uint64_t freeMB = 29850;
    int formatCount = 0;
};

// Everything the simulated instrument remembers. Guarded by the simulator's
// lock: touch it through SimInstrument::withState or inside a handler.
struct SimState {
    Model model = Model::LP;
    bool supervisor = false;
    bool puPowered = false;
    // Switched off by "$POWERPUset:0;": the controller then reports the
    // switch done as ready.
    bool puSwitchedOff = false;
    bool ethLinkUp = false;
    int rebootCount = 0;

    // The whole answer to "$VERSION;".
    std::string versionAnswer = "$VERSION:KalOS ZEM6,2021.06.14,build 412;\n";
    std::string voltage = "24.12";
    std::string temperature = "21.50";
    std::string autocheckAnswer = "$autocheckpassed;\n";
    // How long the self-check, and the processing unit's start, take.
    int autocheckMs = 0;
    int puStartMs = 0;

    // Value texts in wire order (kHardwareCount), as "$HWCONFread" returns them.
    std::vector<std::string> hardware;
    // 20 value texts per used slot; nullopt is a free slot.
    std::array<std::optional<std::vector<std::string>>, kSlotCount> acqSlots;
    // Time programs in the instrument form without prefix: "2019,7,*,*,20,0,July_CONF,120".
    std::vector<std::string> timePrograms;
    // Instrument clock minus the host's UTC clock, seconds.
    long long clockOffsetSeconds = 0;

    SimStorageCard card;

    // A fresh instrument of the given model with a plausible configuration.
    static SimState Default(Model model);
};

} // namespace sim
