#pragma once

#include <string>

// One misbehaviour of the simulated instrument's UDP side, applied to the
// next transfers it sends (a file or a frame).
struct SimUdpFault {
    enum Kind {
        Lose,        // data datagram `datagram` is not sent
        Duplicate,   // data datagram `datagram` is sent twice
        Reorder,     // data datagrams `datagram` and `datagram` + 1 swap places
        Oversize,    // data datagram `datagram` carries 100 bytes more than the packet size
        BadHeader,   // the header's count disagrees with its sizes
        ShortHeader, // the header is cut to 12 bytes
        MissingFile, // the header announces no such file (negative size)
        Silent,      // nothing at all is sent
        StaleAfter,  // after the transfer, a stray 16-byte datagram follows
        Late,        // the header goes out `delayMs` after the request (a slow unit)
        NoSize,      // the header's total size is left 0 (count and packet size right)
        LoseHeader,  // the header is not sent, the data is
        RestLate     // data datagrams from `datagram` on go out `delayMs` late (a stall mid-transfer)
    };
    Kind kind = Lose;
    int datagram = 0;  // index of the data datagram, from 0
    int transfers = 1; // how many transfers in a row it spoils, from the next one
    int after = 0;     // transfers sent untouched before it starts: with Silent and
                       // many transfers, the unit stops answering at file after + 1
    int delayMs = 0;   // Late: the wait before the header; RestLate: the stall
    std::string path {}; // only the transfers of this file count and are spoilt (empty: any)
};
