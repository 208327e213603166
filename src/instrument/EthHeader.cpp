/*
 * Decodes the 16-byte header and judges it two ways: Check reads it as a file, where size and
 * count must agree, and CheckFrame reads it as a live frame, bounded by count times packet size.
 * BeginsAnswer, Announced and LastLength are built on those two verdicts, with the file reading
 * tried first.
 */
#include "instrument/EthHeader.h"

#include <fmt/format.h>

namespace {
int32_t littleEndian(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Built from unsigned bytes, so the result does not depend on the host's byte order or on
    // whether char is signed.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}
}

EthHeader EthHeader::Parse(const char* bytes)
{
    EthHeader h;
    h.count = littleEndian(bytes);
    h.size = littleEndian(bytes + 4);
    h.packetSize = littleEndian(bytes + 8);
    h.unused = littleEndian(bytes + 12);
    return h;
}

EthHeader::Verdict EthHeader::Check() const
{
    if (size < 0)
        return Verdict::NoFile;
    if (size == 0)
        return count == 0 ? Verdict::Ok : Verdict::Bad;
    if (count <= 0 || size > MaxSize || packetSize < 1 || packetSize > MaxPacketSize)
        return Verdict::Bad;
    // Rounds up: a size of 100000 with packet size 65507 needs (100000 + 65506) / 65507 = 2
    // datagrams. The 64-bit sum cannot overflow near MaxSize.
    const int64_t needed = (int64_t(size) + packetSize - 1) / packetSize;
    return needed == count ? Verdict::Ok : Verdict::Bad;
}

EthHeader::Verdict EthHeader::CheckFrame() const
{
    // The 64-bit product keeps count times packet size from overflowing 32 bits before it is
    // compared.
    if (count <= 0 || packetSize < 1 || packetSize > MaxPacketSize || int64_t(count) * packetSize > MaxSize)
        return Verdict::Bad;
    return Verdict::Ok;
}

bool EthHeader::BeginsAnswer() const
{
    return Check() != Verdict::Bad || CheckFrame() == Verdict::Ok;
}

int EthHeader::Announced() const
{
    const Verdict file = Check();
    if (file == Verdict::Ok)
        return count;
    if (file == Verdict::NoFile)
        return 0;
    return CheckFrame() == Verdict::Ok ? count : 0;
}

int EthHeader::LastLength() const
{
    if (Check() != Verdict::Ok || count <= 0)
        return -1;
    // Size 100000, count 2, packet size 65507 gives 100000 - 65507 = 34493. Check has already
    // matched count to size, so the result lies in 1..packetSize.
    return int(size - int64_t(count - 1) * packetSize);
}

std::string EthHeader::ToString() const
{
    return fmt::format("count {}, size {}, packet size {}", count, size, packetSize);
}
