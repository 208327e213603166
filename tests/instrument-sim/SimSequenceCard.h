#pragma once

#include "SimUdpCard.h"

#include <string>

// A storage card laid out for downloading sequences into a project, its
// listing "tree.txt" up to date:
// - SEQ_FRAMES: data and synthetic files, 3 vignettes, a frame of each size
//   and a frame of a size no camera writes (5 000 000 bytes);
// - SEQ_VIGS: data file, an empty synthetic file, 35 vignettes;
// - SEQ_NODATA: 2 vignettes and no data file (it cannot be downloaded);
// - AUTOCHECK: the self-check's data file and one vignette.
namespace SimSequenceCard {

extern const char* const Folder;  // "ZEM6_SIM001/2024": the first two levels
constexpr int64_t OddFrameSize = 5000000;

// Empties the card and lays it out as above.
void Fill(SimUdpCard& card);

// The instrument path of one of its sequence's files.
std::string PathOf(const std::string& sequence, const std::string& file);

}
