#pragma once

#include "instrument/eth.h"

#include <functional>
#include <string>

struct EthHeader;

// The answers the instrument still owes on the UDP channel. The unit sends
// every answer it was asked for, in order, however late, and an answer
// carries a size but no name: one that the program stopped waiting for would
// pass for the next request's. So each answer given up on is counted here,
// and the rest of one that stopped short, and each is taken and thrown away
// whole before the next request. One that does not come in time may be lost
// or still to come, which nothing on the wire tells apart: the unit is then
// restarted, which drops whatever it had yet to send. Each local address and
// port has its own count (a console command that names another one is
// answered there), kept across the sockets opened on it. The sender of the
// unit's answers is learnt from the first whole answer after each set-up of
// the link: from then on a datagram of any other sender is never taken for
// an answer. Callers hold the instrument lock.
class EthOwedAnswers {
public:
    // How long an owed answer may take to begin, or to go on, after the
    // program gave up on it, in receive time-outs of the socket (2 s with the
    // instrument's): about the drain that follows a failed attempt. Past it
    // the answer is lost, or so late that it could pass for the next one's.
    static constexpr int WaitTimeOuts = 1;

    // How a caller brings the unit back to owing nothing: it powers the
    // processing unit off, which drops whatever it had yet to send, and on,
    // and opens its link again. False when that could not be done.
    using Restart = std::function<bool()>;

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

    enum class Settled { Yes, Restarted, Unsettled };
    // Before a request: takes what waits on the socket and waits for each
    // owed answer that could pass for the next request's (a whole one, or a
    // rest that holds a datagram as long as a header), at most until it is
    // due. One that has not come by then is dropped by restart, called once
    // at most. InstrumentEvents::LateAnswerWait goes around the wait and the
    // restart. Yes when none is left and nothing waits on the socket,
    // Restarted the same after a restart; Unsettled when one did not come and
    // restart failed (or none was given): nothing may be asked then, and the
    // next call tries again.
    static Settled Settle(const Restart& restart);
    // Why a request is refused when Unsettled, in the operator's words.
    static std::string UnsettledText();
    // The unit restarted (rebooted, powered off by this program): nothing it
    // owed will come. Its sender is learnt again where the link is set up.
    static void Forget();
    // A new set-up of the link: the unit may be another instrument, or send
    // from another port. Its sender is learnt again from its next whole answer.
    static void LearnSenderAfresh();
    // Answers (and rests) owed where the open socket is bound.
    static int Count();
};
