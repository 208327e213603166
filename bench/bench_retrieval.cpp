// Sequence download from the simulated instrument into a project, end to end:
//   bench_retrieval [frames (100)]
// 1. the frames' transfers alone (InterfaceCamera::GetFile) and the whole
//    download (SequenceRetrieval::RetrieveSequence: transfers, conversion to
//    PNG, images.zip) at the instrument's 100 Mbit/s, in frames per second
//    next to the link's pace;
// 2. the cost of one frame's conversion (crop and PNG encode) and of its zip
//    entry, for each frame layout, on noise (the worst case) and on a dark
//    frame with particles (what the camera mostly sees).
#include "SimInstrument.h"
#include "SimUdpCard.h"
#include "SimUdpCommands.h"
#include "SimUdpServer.h"

#include "core/FileSync.h"
#include "instrument/InterfaceCameraDownload.h"
#include "instrument/comm.h"
#include "instrument/eth.h"
#include "project/RawFrame.h"
#include "project/SdSequenceList.h"
#include "project/SequenceRetrieval.h"
#include "core/ZipEntryWriter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A dark background with sensor noise and a few bright particles.
std::string darkFrame(int64_t size, unsigned seed)
{
    // A fixed seed gives the same frame on every run, so the noise and dark timings compare like
    // with like across runs.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(18.0, 2.0);
    std::string bytes(size_t(size), '\0');
    // Each byte is drawn from a normal distribution around 18 with spread 2 and clamped to 0..255,
    // so the background stays a narrow band of dark values.
    for (char& c : bytes)
        c = char(std::min(255.0, std::max(0.0, noise(random))));
    // The row length depends on the layout: 2480 bytes for the wide frame, 2464 for every other
    // size. The row count then follows from size / rowBytes.
    const int rowBytes = size == RawFrame::WideSize ? 2480 : 2464;
    // The draw ranges stop 40 short of the last row and column. With a radius of at most 16, the
    // farthest byte written is r0 + 32 and c0 + 32, so every disc stays inside the frame.
    std::uniform_int_distribution<int> row(0, int(size / rowBytes) - 40), column(0, rowBytes - 40);
    for (int particle = 0; particle < 200; ++particle) {
        // Radii cycle through 2..16 and brightness through 120..219. Particle 17, for example,
        // gets radius 4 and value 137.
        const int r0 = row(random), c0 = column(random), radius = 2 + particle % 15;
        for (int r = -radius; r <= radius; ++r)
            for (int c = -radius; c <= radius; ++c)
                if (r * r + c * c <= radius * radius)
                    bytes[size_t((r0 + radius + r) * rowBytes + c0 + radius + c)] = char(120 + particle % 100);
    }
    return bytes;
}

// Each frame is encoded, then added to one zip, and the two steps are timed apart; the printed
// figures are per-frame averages. If the zip cannot be opened, the function returns without
// printing a line.
void conversionCost(const char* label, const std::vector<std::string>& frames, const QString& zipPath)
{
    ZipEntryWriter zip(zipPath);
    if (!zip.Open())
        return;
    double encode = 0, entry = 0;
    size_t pngBytes = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        std::vector<unsigned char> png;
        auto t = Clock::now();
        RawFrame::ToPng(frames[i].data(), int64_t(frames[i].size()), png);
        encode += secondsSince(t);
        t = Clock::now();
        // Entries are named f0.png, f1.png and so on. The same zip path is reused for each layout,
        // so later calls write over earlier archives.
        zip.Add(QStringLiteral("f%1.png").arg(i), reinterpret_cast<const char*>(png.data()), qint64(png.size()));
        entry += secondsSince(t);
        pngBytes += png.size();
    }
    zip.Close();
    const double n = double(frames.size());
    std::printf("%-34s crop+PNG %6.1f ms, zip entry %6.1f ms, together %6.1f ms (PNG %.2f MB)\n", label,
                encode * 1000 / n, entry * 1000 / n, (encode + entry) * 1000 / n, double(pngBytes) / n / 1e6);
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int frameCount = argc > 1 ? std::atoi(argv[1]) : 100;
    QTemporaryDir work;

    SimUdpCard card;
    card.Clear();
    const std::string folder = "BENCH/2024/SEQ_BENCH/";
    card.AddFile(folder + "SEQ_BENCH_data.txt", "HW_CONF\nACQ_CONF\n");
    std::vector<std::string> frames;
    for (int i = 0; i < frameCount; ++i) {
        frames.push_back(folder + "images/frame_" + std::to_string(1000 + i) + ".raw");
        // Frame names count up from frame_1000, so 100 frames run from frame_1000.raw to
        // frame_1099.raw.
        card.AddGeneratedFile(frames.back(), SimUdpCard::RawFrameSize);
    }
    card.UpdateTree();

    SimUdpServer sim(card);
    sim::SimInstrument instrument;
    instrument.addHandler(std::make_shared<sim::SimUdpCommands>(sim, card));
    // The simulated state is set with puPowered true before any socket or serial line is opened.
    instrument.withState([](sim::SimState& s) { s.puPowered = true; });
    std::string ip = "127.0.0.1", mac = "FF.FF.FF.FF.FF.FF";
    // The checks short-circuit: if sim.Start fails, neither the socket nor the serial line is
    // attempted. init_eth_socket must return 0 to succeed, and init_comm must return true.
    if (!sim.Start() || init_eth_socket(ip, 0, mac, 8388608, 2000) != 0 || !init_comm(instrument.devicePath(), 38400)) {
        std::fprintf(stderr, "cannot open the sockets or the serial line\n");
        return 1;
    }
    // The simulator is pointed at the local port of the socket opened just above, which is known
    // only after init_eth_socket returns.
    sim.SetTarget(ip, eth_local_port());
    sim.SetRate(SimUdpServer::LinkRate);
    std::printf("receive buffer %d bytes; %d frames of %lld bytes at 100 Mbit/s\n", eth_receive_buffer_granted(),
                frameCount, (long long)SimUdpCard::RawFrameSize);

    // Payload and headers on the link: the pace no download can beat.
    const double linkPace = double(SimUdpServer::LinkRate) / 8.0 / double(SimUdpCard::RawFrameSize + 16);
    std::printf("link pace                          %6.3f frames/s\n", linkPace);

    auto start = Clock::now();
    int failed = 0;
    for (const std::string& f : frames) {
        InterfaceCamera::GetFile(f);
        // A failed transfer is counted, but its time still counts in the transfer rate.
        failed += InterfaceCamera::LastTransferOK ? 0 : 1;
    }
    const double transfers = secondsSince(start);
    // The rate is divided by the link pace. For example, 100 frames in 50 s is 2 frames/s, which
    // against a pace of 2.5 frames/s prints 0.800.
    std::printf("transfers alone                    %6.3f frames/s = %.3f of the link pace (%d failed)\n",
                frameCount / transfers, frameCount / transfers / linkPace, failed);

    // The parsed tree replaces the sequence list, so that RetrieveSequence can find SEQ_BENCH on
    // the card.
    SdSequenceList::Replace(SdSequenceList::Parse(QByteArray::fromStdString(card.Contents(SimUdpCard::TreeName))));
    // FileSync::Spent returns running totals. The difference between readings taken before and
    // after the download isolates the download's own flushes.
    const FileSync::Totals flushed = FileSync::Spent();
    start = Clock::now();
    const bool complete = SequenceRetrieval::RetrieveSequence(work.path(), QStringLiteral("SEQ_BENCH"));
    const double whole = secondsSince(start);
    const FileSync::Totals flushedAfter = FileSync::Spent();
    // Both runs move the same number of frames, so transfers / whole is the ratio of the two
    // rates.
    std::printf("download into the project          %6.3f frames/s = %.3f of the link pace, %.3f of the transfers alone (%s)\n",
                frameCount / whole, frameCount / whole / linkPace, transfers / whole, complete ? "complete" : "FAILED");
    // What making the sequence survive a power cut costs: the flushes before
    // and after its folder takes its name.
    std::printf("  of which flushes to the disk     %6.3f s = %.1f %% of the download (%lld files, %lld folders)\n",
                flushedAfter.seconds - flushed.seconds, 100.0 * (flushedAfter.seconds - flushed.seconds) / whole,
                flushedAfter.files - flushed.files, flushedAfter.folders - flushed.folders);
    // The link and serial line are closed here because the conversion measurements that follow
    // need neither.
    close_eth_socket();
    close_comm();

    const int samples = 8;
    // Both frame layouts are measured, each on eight noise samples and eight dark frames.
    for (const int64_t size : { int64_t(RawFrame::PlainSize), int64_t(RawFrame::WideSize) }) {
        std::vector<std::string> noise, dark;
        for (int i = 0; i < samples; ++i) {
            // Each sample gets its own seed name, so the eight noise frames differ from one
            // another.
            noise.push_back(SimUdpCard::Generate("noise" + std::to_string(i), size));
            dark.push_back(darkFrame(size, unsigned(i)));
        }
        const std::string label = std::to_string(size) + " bytes, ";
        conversionCost((label + "noise").c_str(), noise, work.filePath(QStringLiteral("noise.zip")));
        conversionCost((label + "dark frame").c_str(), dark, work.filePath(QStringLiteral("dark.zip")));
    }
    return 0;
}
