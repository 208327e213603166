#pragma once

#include "SimUdpCard.h"

#include <string>
#include <vector>

// A storage card laid out for downloading sequences into a project, its
// listing "tree.txt" up to date:
// - SEQ_FRAMES: data and synthetic files, 3 vignettes, a frame of each size
//   and a frame of a size no camera writes (5 000 000 bytes);
// - SEQ_VIGS: data and synthetic files, 35 vignettes;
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

// A time series recorded as a moored camera records one: 240 images, one
// every 30 s from 10:00 to 11:59:30, at 30 dbar swaying by half a metre, lit
// and black images in turn, the time-programmed configuration "ACQ_TIME01",
// object counts of three size classes per lit image; image files
// "images/<key>_1.vig" of vignette records hold one bright object each.
namespace TimeSeries {
constexpr const char* Name = "SEQ_TIMESERIES";
constexpr int Images = 240;
constexpr int VignettesPerFile = 2;
double Pressure(int image);
bool Lit(int image);
std::string Key(int image);
const std::vector<int>& VignetteImages();
}

// The serial number of the pressure sensor the data files name.
extern const char* const PressureSensor; // "PS01"

// Adds the profile sequence to the card (below Folder) and updates its
// listing; its data file names the camera given.
void AddProfile(SimUdpCard& card, const std::string& cameraRef = "ZEM6LP0042");
// Adds the time series the same way.
void AddTimeSeries(SimUdpCard& card, const std::string& cameraRef = "ZEM6LP0042");

// The card of a camera back from a cruise, what the simulator executable
// holds unless asked for the thin one: the profile, the time series and the
// self-check's folder, their data files naming the camera given.
void FillCruise(SimUdpCard& card, const std::string& cameraRef);

}
