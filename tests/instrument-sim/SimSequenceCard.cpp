#include "SimSequenceCard.h"

#include <fmt/format.h>

namespace SimSequenceCard {

const char* const Folder = "ZEM6_SIM001/2024";

std::string PathOf(const std::string& sequence, const std::string& file)
{
    if (sequence == "AUTOCHECK")
        return "AUTOCHECK/" + file;
    return std::string(Folder) + "/" + sequence + "/" + file;
}

void Fill(SimUdpCard& card)
{
    card.Clear();
    card.AddSequence(Folder, "SEQ_FRAMES", 3, { SimUdpCard::RawFrameSize, SimUdpCard::RawFrameSizeWide, OddFrameSize });
    card.AddSequence(Folder, "SEQ_VIGS", 35, {});
    card.AddFile(PathOf("SEQ_VIGS", "SEQ_VIGS_synthetic.txt"), std::string());
    for (int i = 0; i < 2; ++i)
        card.AddGeneratedFile(PathOf("SEQ_NODATA", fmt::format("images/20240103-0900{:02d}_{:03d}.vig", i, i)), 1500);
    card.AddFile(PathOf("AUTOCHECK", "autocheck_data.txt"), "autocheck passed\n");
    card.AddGeneratedFile(PathOf("AUTOCHECK", "images/autocheck_000.vig"), 1800);
    card.UpdateTree();
}

}
