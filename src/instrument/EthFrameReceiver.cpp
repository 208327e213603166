#include "instrument/EthFrameReceiver.h"

#include "instrument/eth.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

EthFrameReceiver::Result EthFrameReceiver::Receive(char* frame, int64_t capacity, int headerReceives)
{
    Result r;
    char bytes[EthHeader::Length];
    EthPeer peer;
    for (int i = 0; i < std::max(headerReceives, 1); ++i) {
        r.headerLength = read_eth_socket_from(bytes, sizeof bytes, &peer);
        if (r.headerLength >= 0)
            break;
        purge_socket();
    }
    if (r.headerLength != EthHeader::Length)
        return r;

    const EthHeader header = r.header = EthHeader::Parse(bytes);
    if (header.Check() != EthHeader::Verdict::Ok) {
        r.outcome = Outcome::BadHeader;
        return r;
    }
    r.outcome = Outcome::Incomplete;
    r.count = header.count;
    std::vector<char> scratch; // for a datagram that would pass the frame's end
    int64_t offset = 0;
    while (r.received < header.count) {
        const int expected = int(std::min<int64_t>(header.packetSize, header.size - offset));
        char* into = frame + offset;
        if (offset + expected > capacity) {
            scratch.resize(size_t(header.packetSize));
            into = scratch.data();
        }
        r.lastLength = read_eth_socket_peer(into, expected, peer);
        // Every datagram but the last carries a whole packet.
        if (r.lastLength != expected)
            return r;
        if (into != frame + offset && offset < capacity)
            std::memcpy(frame + offset, into, size_t(capacity - offset));
        offset += expected;
        ++r.received;
    }
    if (header.count == 0)
        return r;
    if (offset < capacity)
        std::memset(frame + offset, 0, size_t(capacity - offset));
    r.outcome = Outcome::Ok;
    return r;
}

void EthFrameReceiver::SettleAfterBadHeader()
{
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (purge_socket() == 0)
            break;
    }
}
