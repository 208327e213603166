#pragma once

#include "SimUdpCard.h"

#include <string>
#include <vector>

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

// A depth profile recorded as the camera records one, to follow a sequence
// from the card to the exports: a descent from 1 to 119.5 dbar, one image a
// second, lit and black images in turn (keys "yyyyMMdd-HHmmss-NNN"), the
// calibration and settings of a real camera, object counts of three size
// classes per image, the black images' counts high near the surface. Image
// files "images/<key>_1.vig" hold vignette records of one bright object
// each; one lit image has a frame of the size the camera writes instead.
namespace Profile {
constexpr const char* Name = "SEQ_PROFILE";
constexpr int Images = 80;
constexpr int VignettesPerFile = 2;
constexpr int FrameImage = 66;
constexpr int FrameObjects = 3;
double Pressure(int image);
bool Lit(int image);
std::string Key(int image);
// The images with a vignette file, in image order (one is shallow).
const std::vector<int>& VignetteImages();
}

// Adds the profile sequence to the card (below Folder) and updates its listing.
void AddProfile(SimUdpCard& card);

}
