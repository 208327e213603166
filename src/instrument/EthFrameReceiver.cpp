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
    EthOwedAnswers::Seen seen;
    seen.sent = true;
    const auto ended = [&r, &seen] {
        r.owed = EthOwedAnswers::AttemptEnded(seen) && !seen.headerCame;
        return r;
    };
    char bytes[EthHeader::Length];
    EthPeer& peer = r.peer;
    for (int i = 0; i < std::max(headerReceives, 1);) {
        const int n = read_eth_datagram(bytes, sizeof bytes, &peer);
        if (n < 0) {
            ++i;
            purge_socket();
            continue;
        }
        const EthOwedAnswers::Datagram kind = EthOwedAnswers::Sort(bytes, n, peer);
        if (kind == EthOwedAnswers::Datagram::Owed)
            continue; // the rest of an earlier answer is no failure of this one's
        ++i;
        if (kind == EthOwedAnswers::Datagram::Header) {
            r.headerLength = n;
            r.answered = true;
            break;
        }
        // The unit's datagram of another length: shorter is a header cut
        // short, longer a failed receive.
        if (kind == EthOwedAnswers::Datagram::UnitData) {
            r.answered = true;
            if (n < EthHeader::Length) {
                r.headerLength = n;
                break;
            }
        }
        // Nothing, a datagram too long, or another sender's: a failed receive.
        purge_socket();
    }
    seen.answered = r.answered;
    if (!EthHeader::Fits(r.headerLength))
        return ended();

    seen.headerCame = true;
    seen.peer = peer;
    const EthHeader header = r.header = seen.header = EthHeader::Parse(bytes);
    if (header.CheckFrame() != EthHeader::Verdict::Ok) {
        r.outcome = Outcome::BadHeader;
        return ended();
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
            seen.received = r.received;
            seen.refused = r.refused;
            return ended();
        }
        if (into != frame + offset && offset < capacity)
            std::memcpy(frame + offset, into, size_t(std::min<int64_t>(r.lastLength, capacity - offset)));
        offset += r.lastLength;
        ++r.received;
    }
    if (offset < capacity)
        std::memset(frame + offset, 0, size_t(capacity - offset));
    r.outcome = Outcome::Ok;
    seen.received = r.received;
    seen.whole = true;
    return ended();
}

void EthFrameReceiver::SettleAfterBadHeader()
{
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (purge_socket() == 0)
            break;
    }
}
