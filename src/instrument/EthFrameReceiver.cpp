#include "instrument/EthFrameReceiver.h"

#include "instrument/EthOwedAnswers.h"
#include "instrument/eth.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

EthFrameReceiver::Result EthFrameReceiver::Receive(char* frame, int64_t capacity, int headerReceives)
{
    Result r;
    char bytes[EthHeader::Length];
    EthPeer& peer = r.peer;
    for (int i = 0; i < std::max(headerReceives, 1); ++i) {
        r.headerLength = read_eth_socket_from(bytes, sizeof bytes, &peer);
        const bool came = r.headerLength >= 0 || eth_last_error() == EMSGSIZE;
        // Another sender's datagram is no answer: a failed receive.
        if (came && !EthOwedAnswers::MayBeUnit(peer))
            r.headerLength = -1;
        else if (came)
            r.answered = true;
        if (r.headerLength >= 0)
            break;
        purge_socket();
    }
    if (r.headerLength != EthHeader::Length)
        return r;

    const EthHeader header = r.header = EthHeader::Parse(bytes);
    if (header.CheckFrame() != EthHeader::Verdict::Ok) {
        r.outcome = Outcome::BadHeader;
        return r;
    }
    r.outcome = Outcome::Incomplete;
    r.count = header.count;
    std::vector<char> scratch; // for a datagram that would pass the frame's end
    int64_t offset = 0;
    while (r.received < header.count) {
        char* into = frame + offset;
        if (offset + header.packetSize > capacity) {
            scratch.resize(size_t(header.packetSize));
            into = scratch.data();
        }
        r.lastLength = read_eth_socket_peer(into, header.packetSize, peer);
        // Every datagram but the last carries a whole packet; the last one at
        // least a byte. A datagram out of place would shift the rest.
        const bool last = r.received + 1 == header.count;
        if (r.lastLength < 1 || (!last && r.lastLength != header.packetSize)) {
            r.refused = r.lastLength >= 0 ? r.lastLength : eth_last_error() == EMSGSIZE ? header.packetSize + 1 : -1;
            return r;
        }
        if (into != frame + offset && offset < capacity)
            std::memcpy(frame + offset, into, size_t(std::min<int64_t>(r.lastLength, capacity - offset)));
        offset += r.lastLength;
        ++r.received;
    }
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
