#pragma once

#include "instrument/eth.h"

#include <string>

struct EthHeader;

// The answers the instrument still owes on the UDP channel. The unit sends
// every answer it was asked for, in order, however late, and an answer
// carries a size but no name: one that the program stopped waiting for would
// pass for the next request's. So each answer given up on is counted here,
// and the rest of one that stopped short, and each is taken and thrown away
// whole before the next request. Each local address and port has its own
// count (a console command that names another one is answered there), kept
// across the sockets opened on it. The sender of the unit's answers is
// learnt from the first whole answer: from then on a datagram of any other
// sender is never taken for an answer. Callers hold the instrument lock.
class EthOwedAnswers {
public:
    // How long an owed answer may take to begin, or to go on, in receive
    // time-outs of the socket (20 s with the instrument's 2 s); past it the
    // program can no longer tell the instrument's answers apart.
    static constexpr int WaitTimeOuts = 10;

    // The request's answer did not begin: no datagram of it came.
    static void OweAnswer();
    // The answer that header began, sent by peer, stopped short after
    // received of its datagrams; refused is the length of one more of them
    // that came out of place (beyond the packet size for one too long), -1
    // when none did.
    static void OweRest(const EthHeader& header, const EthPeer& peer, int received, int refused);
    // A valid header came for the request just sent: every earlier answer is over.
    static void AnswerBegun();
    // A whole answer came from peer: peer is the unit's sender.
    static void AnswerCame(const EthPeer& peer);
    // Whether a datagram from peer may be the unit's: it is its sender, or
    // none is known yet.
    static bool MayBeUnit(const EthPeer& peer);
    // A datagram that came outside a transfer of its own (in a drain, or
    // while a header is awaited): true when it is part of an owed answer.
    static bool Take(const char* head, int length, const EthPeer& from);

    enum class Settled { Yes, Waiting, Lost };
    // Before a request: takes what waits on the socket and, with wait,
    // waits for each owed answer that could pass for the next request's (a
    // whole one, or a rest that holds a datagram as long as a header), with
    // InstrumentEvents::LateAnswerWait around the wait. Yes when none is
    // left, and nothing waits on the socket; Waiting (without wait) while one
    // may still come in time; Lost once one has not. Then every call answers
    // Lost without waiting, until the owed answers come after all or Forget.
    static Settled Settle(bool wait);
    // Whether the last Settle on this socket was Lost.
    static bool Lost();
    // Why a request is refused then, in the operator's words.
    static std::string LostText();
    // The unit restarted (rebooted, powered off by this program): nothing it
    // owed will come.
    static void Forget();
    // Answers (and rests) owed where the open socket is bound.
    static int Count();
};
