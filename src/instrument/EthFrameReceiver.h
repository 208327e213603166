#pragma once

#include "instrument/EthHeader.h"
#include "instrument/eth.h"

#include <cstdint>

// Receives one live camera frame over the UDP channel, as it comes: the
// header, then the data datagrams straight into the caller's frame, so the
// frame never has to wait whole in the kernel's receive buffer.
class EthFrameReceiver {
public:
    enum class Outcome { Ok, NoHeader, BadHeader, Incomplete };
    struct Result {
        Outcome outcome = Outcome::NoHeader;
        int headerLength = -1; // length of the datagram taken for the header, -1 for none
        int lastLength = -1;   // length of the last data receive
        int received = 0;      // data datagrams received
        int count = 0;         // data datagrams announced
        EthHeader header;      // as received, also when refused
        EthPeer peer;          // who sent the header
        bool answered = false; // NoHeader: a datagram came all the same
        int refused = -1;      // Incomplete: the length of the datagram that ended it out of place
                               // (beyond the packet size for one too long), -1 for none
        bool owed = false;     // NoHeader: the frame is owed whole, and may come yet
    };

    // After its request went out: waits for the header with at most
    // headerReceives receives, emptying the socket after each failure (a
    // datagram of a sender other than the unit's is one; the rest of an
    // answer owed is counted off and not), then takes the announced
    // datagrams from the header's sender into frame, each up to the packet
    // size. The header's total size is not used. Data past capacity is not
    // taken; bytes of the frame that the data does not reach are zeroed.
    // What of the frame did not come is owed (EthOwedAnswers).
    static Result Receive(char* frame, int64_t capacity, int headerReceives);

    // After a bad header: empties the socket, pausing 50 ms before each try,
    // at most 20 times, until nothing was waiting.
    static void SettleAfterBadHeader();
};
