/*
 * Builds the card contents for sequence-download tests. Fill lays out small sequences whose files
 * are mostly generated from their paths. AddProfile, AddTimeSeries and FillCruise write real data
 * text (confLines then imageLines) and vignette files of vignetteRecord blocks derived from the
 * Profile and TimeSeries functions. Every entry point ends with UpdateTree so the listing matches
 * the files.
 */
#include "SimSequenceCard.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <functional>

namespace SimSequenceCard {

const char* const Folder = "ZEM6_SIM001/2024";
const char* const PressureSensor = "PS01";

std::string PathOf(const std::string& sequence, const std::string& file)
{
    // The self-check folder sits at the card's root; every other sequence goes below Folder, e.g.
    // PathOf("SEQ_VIGS", "a.txt") gives Folder + "/SEQ_VIGS/a.txt".
    if (sequence == "AUTOCHECK")
        return "AUTOCHECK/" + file;
    return std::string(Folder) + "/" + sequence + "/" + file;
}

void Fill(SimUdpCard& card)
{
    card.Clear();
    // Three vignettes then three frame sizes: keys 0 to 2 are vignettes, 3 to 5 frames, and the
    // data file gets six image lines.
    card.AddSequence(Folder, "SEQ_FRAMES", 3, { SimUdpCard::RawFrameSize, SimUdpCard::RawFrameSizeWide, OddFrameSize });
    card.AddSequence(Folder, "SEQ_VIGS", 35, {});
    for (int i = 0; i < 2; ++i)
        card.AddGeneratedFile(PathOf("SEQ_NODATA", fmt::format("images/20240103-0900{:02d}_{:03d}.vig", i, i)), 1500);
    card.AddFile(PathOf("AUTOCHECK", "autocheck_data.txt"), "autocheck passed\n");
    card.AddGeneratedFile(PathOf("AUTOCHECK", "images/autocheck_000.vig"), 1800);
    card.UpdateTree();
}

namespace Profile {

double Pressure(int image)
{
    // A 1.5 dbar step per image: image 0 is at 1.0 and image 79, the last of Images, at 119.5.
    return 1.0 + 1.5 * image;
}

bool Lit(int image)
{
    return image % 2 == 0;
}

std::string Key(int image)
{
    // Minutes and seconds come from the image number, so image 66 gets the time part 060106 and
    // the suffix 066.
    return fmt::format("20240315-06{:02d}{:02d}-{:03d}", image / 60, image % 60, image);
}

const std::vector<int>& VignetteImages()
{
    static const std::vector<int> images { 4, 40, 50, 60, 70, 76, 78 };
    return images;
}

} // namespace Profile

namespace TimeSeries {

double Pressure(int image)
{
    // One full sway every 40 images (20 minutes), between 29.5 and 30.5 dbar.
    return 30.0 + 0.5 * std::sin(image * 2 * M_PI / 40);
}

bool Lit(int image)
{
    return image % 2 == 0;
}

std::string Key(int image)
{
    // Starts at 10:00:00 and adds 30 s per image; image 239 lands on 11:59:30.
    const int seconds = 10 * 3600 + 30 * image;
    return fmt::format("20240316-{:02d}{:02d}{:02d}-{:03d}", seconds / 3600, seconds / 60 % 60, seconds % 60, image);
}

const std::vector<int>& VignetteImages()
{
    static const std::vector<int> images { 0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220 };
    return images;
}

} // namespace TimeSeries

namespace {

std::string le16(int v)
{
    return { char(v & 0xFF), char((v >> 8) & 0xFF) };
}

// A bright ellipse of semi-axes a and b whose box starts at left, top.
void drawObject(std::string& pixels, int rowBytes, int left, int top, int a, int b)
{
    // Scans the (2a+1) by (2b+1) box and sets each pixel inside the ellipse to 200; the caller
    // must keep rows top to top+2b and columns left to left+2a inside pixels.
    for (int y = -b; y <= b; ++y)
        for (int x = -a; x <= a; ++x)
            if (double(x) * x / (double(a) * a) + double(y) * y / (double(b) * b) <= 1.0)
                pixels[size_t(top + b + y) * size_t(rowBytes) + size_t(left + a + x)] = char(200);
}

std::string vignetteRecord(int left, int top, int a, int b)
{
    // An 8-pixel margin left and right and 6 rows above and below: a = 8, b = 5 gives 33 by 23
    // pixels, 759 bytes after the 8-byte header.
    const int width = 2 * a + 1 + 16;
    const int height = 2 * b + 1 + 12;
    std::string pixels(size_t(width) * size_t(height), char(10));
    drawObject(pixels, width, 8, 6, a, b);
    return le16(left) + le16(top) + le16(width) + le16(height) + pixels;
}

// The configuration lines a camera writes at the head of a data file.
std::string confLines(const std::string& cameraRef, int acquisitionMode, const std::string& acqConf)
{
    // The configuration's name is the text before its first comma, or all of it when there is
    // none.
    const std::string name = acqConf.substr(0, acqConf.find(','));
    return fmt::format("HW_CONF,{},{},{},0,LSIM01,1,20,5,{},0,64000,500,38400,192.168.0.128,0,500,8,21,"
                       "2300,1.136,73,0.56,20240101,20240301,ops@example.org\n"
                       "ACQ_CONF,{}\n",
                       cameraRef, acquisitionMode, name, PressureSensor, acqConf);
}

// One line per image: key, pressure, temperature (colder deeper), lit flag,
// size classes.
std::string imageLines(int images, const std::function<double(int)>& pressure, const std::function<bool(int)>& lit,
                       const std::function<std::string(int)>& key, const std::function<std::string(int)>& classes)
{
    std::string text;
    for (int i = 0; i < images; ++i)
        text += fmt::format("{},{:.1f},{:.2f},{}:{}\n", key(i), pressure(i), 14.0 - 0.1 * pressure(i), lit(i) ? 1 : 0, classes(i));
    return text;
}

std::string profileData(const std::string& cameraRef)
{
    return confLines(cameraRef, 1, "ACQ_CTD,1,1,10,1,5,2,0,1,100,1,500,0.3,10,5,0,1,10,50,ops@example.org,0")
        + imageLines(Profile::Images, Profile::Pressure, Profile::Lit, Profile::Key, [](int i) {
              if (Profile::Lit(i))
                  return fmt::format("12,{},120.5,0.25;64,{},98,0.1;200,{},80,0.05;", 20 + (i * 7) % 11, 3 + i % 4, 1 + i % 3);
              // near the surface daylight reaches the black images
              return fmt::format("12,{},30,0.1;64,1,28,0.1;", Profile::Pressure(i) < 20 ? 150 + i : 2 + i % 3);
          });
}

std::string timeSeriesData(const std::string& cameraRef)
{
    return confLines(cameraRef, 2, "ACQ_TIME01,2,0.033,1,1,0,0,0,1,100,1,500,0.3,10,5,0,1,10,50,ops@example.org,0")
        + imageLines(TimeSeries::Images, TimeSeries::Pressure, TimeSeries::Lit, TimeSeries::Key, [](int i) {
              if (TimeSeries::Lit(i))
                  return fmt::format("12,{},115,0.2;64,{},95,0.1;200,{},82,0.05;", 14 + (i * 5) % 9, 2 + i % 5, i % 3);
              return fmt::format("12,{},30,0.1;", 2 + i % 3);
          });
}

// Files "images/<key>_1.vig" of `perFile` vignette records each.
void addVignetteFiles(SimUdpCard& card, const std::string& name, const std::vector<int>& images, int perFile,
                      const std::function<std::string(int)>& key)
{
    for (int image : images) {
        std::string stream;
        // Record k sits 40 pixels right and 30 lower than the one before and grows with k and
        // image % 3: image 40, k = 1 gives a = 9, b = 5, a 35 by 23 record.
        for (int k = 0; k < perFile; ++k)
            stream += vignetteRecord(100 + 40 * k, 200 + 30 * k, 6 + 2 * k + image % 3, 4 + k);
        card.AddFile(PathOf(name, "images/" + key(image) + "_1.vig"), stream);
    }
}

// A frame of the wide size: 2067 rows of 2480 bytes, the picture in rows 11
// on and the first 2464 columns.
std::string profileFrame()
{
    constexpr int rowBytes = 2480;
    std::string frame(size_t(SimUdpCard::RawFrameSizeWide), char(10));
    const int top = 11;
    // The first object fills columns 400 to 424 and rows 311 to 335; the three calls match
    // Profile::FrameObjects.
    drawObject(frame, rowBytes, 400, top + 300, 12, 12);
    drawObject(frame, rowBytes, 1200, top + 1000, 20, 14);
    drawObject(frame, rowBytes, 2000, top + 1700, 16, 16);
    return frame;
}

} // namespace

void AddProfile(SimUdpCard& card, const std::string& cameraRef)
{
    const std::string name = Profile::Name;
    card.AddFile(PathOf(name, name + "_data.txt"), profileData(cameraRef));
    card.AddFile(PathOf(name, name + "_synthetic.txt"), "synthetic " + name + "\n");
    addVignetteFiles(card, name, Profile::VignetteImages(), Profile::VignettesPerFile, Profile::Key);
    // Image 66 is lit and not among the vignette images, so it holds the frame alone.
    card.AddFile(PathOf(name, "images/" + Profile::Key(Profile::FrameImage) + "_1.raw"), profileFrame());
    card.UpdateTree();
}

void AddTimeSeries(SimUdpCard& card, const std::string& cameraRef)
{
    const std::string name = TimeSeries::Name;
    card.AddFile(PathOf(name, name + "_data.txt"), timeSeriesData(cameraRef));
    card.AddFile(PathOf(name, name + "_synthetic.txt"), "synthetic " + name + "\n");
    addVignetteFiles(card, name, TimeSeries::VignetteImages(), TimeSeries::VignettesPerFile, TimeSeries::Key);
    card.UpdateTree();
}

void FillCruise(SimUdpCard& card, const std::string& cameraRef)
{
    card.Clear();
    AddProfile(card, cameraRef);
    AddTimeSeries(card, cameraRef);
    card.AddFile(PathOf("AUTOCHECK", "autocheck_data.txt"), "autocheck passed\n");
    // Unlike Fill, the self-check vignette is a real 33 by 23 record rather than generated bytes;
    // the last UpdateTree lists these two files.
    card.AddFile(PathOf("AUTOCHECK", "images/autocheck_000.vig"), vignetteRecord(100, 200, 8, 5));
    card.UpdateTree();
}

}
