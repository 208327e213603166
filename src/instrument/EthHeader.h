#pragma once

#include <cstdint>
#include <string>

// The 16-byte header that opens every transfer on the UDP channel: four
// little-endian signed 32-bit integers. Nothing read from it is used before
// Check() has accepted it.
struct EthHeader {
    static constexpr int Length = 16;
    static constexpr int32_t MaxPacketSize = 65507; // the largest UDP payload over IPv4
    static constexpr int32_t MaxSize = 1 << 30;     // 1 GiB: larger is no file of this instrument

    int32_t count = 0;      // data datagrams that follow
    int32_t size = 0;       // bytes of the file; negative: no such file
    int32_t packetSize = 0; // data bytes in every datagram but the last
    int32_t unused = 0;

    enum class Verdict { Ok, NoFile, Bad };

    // Whether a datagram of that length can be a header.
    static bool Fits(int length) { return length == Length; }

    static EthHeader Parse(const char* bytes);
    // NoFile for a negative size. Ok for an empty file (no datagram) or when
    // the packet size lies in 1..65507, the size in 1..1 GiB and the count is
    // exactly the number of packets the size needs.
    Verdict Check() const;
    // A live frame's header: judged by its count and packet size only (the
    // unit may leave the size empty). Ok when the packet size lies in
    // 1..65507 and the count is at least 1 and announces no more than 1 GiB.
    Verdict CheckFrame() const;
    // Whether it begins an answer of the unit: a file (empty or not), "no
    // such file", or a frame. A garbled one begins nothing.
    bool BeginsAnswer() const;
    // The data datagrams that follow it (0 for an empty file, no such file
    // or a garbled header).
    int Announced() const;
    // The length of the last of them, -1 when it does not tell (a frame
    // whose size is not used).
    int LastLength() const;
    std::string ToString() const;
};
