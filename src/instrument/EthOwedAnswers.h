#pragma once

#include "instrument/EthHeader.h"
#include "instrument/eth.h"

#include <functional>
#include <string>

// How far a restart of the processing unit went.
enum class UnitRestart {
    Done,           // switched off, on again, and its link set up
    NotSwitchedOff, // the controller never said the switch-off was done: what the unit owed may still come
    NotStarted,     // switched off (what it owed is dropped), but it did not start again
    LinkRefused,    // switched off and on, but its link was refused
};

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
//
// The road of a lost answer: a receiver (EthFileReceiver, EthFrameReceiver)
// tells AttemptEnded what its attempt saw; the next request's Settle waits
// for what is owed, and restarts the unit through the caller's hook when it
// does not come in time.
class EthOwedAnswers {
public:
    // How long an owed answer may take to begin, or to go on, in receive
    // time-outs of the socket (2 s with the instrument's): from when the
    // program gave up on it, or from the serial line's last traffic while
    // the controller still works through what it was sent. Past it the
    // answer is lost, or so late that it could pass for the next one's.
    static constexpr int WaitTimeOuts = 1;

    // Restarts the processing unit, which drops whatever it had yet to send:
    // switched off, on, and its link set up. With switchOff false, only
    // started and its link set up (after a restart that stopped there). A
    // switch-off the controller confirmed forgets what was owed (Forget).
    using Restart = std::function<UnitRestart(bool switchOff)>;

    // What one attempt saw of the answer to its request.
    struct Seen {
        bool sent = false;       // the request went out
        bool answered = false;   // no header, but a longer datagram of the unit came
        bool headerCame = false; // a 16-byte datagram was taken for the header
        EthHeader header;
        EthPeer peer;      // the header's sender
        int received = 0;  // data datagrams that came in place
        int refused = -1;  // the length of one more that came out of place (beyond
                           // the packet size for one too long), -1 for none
        bool whole = false; // every announced datagram came
    };
    // The attempt is over: a request unanswered is owed whole, and the rest
    // of an answer that stopped short; an answer that began ends every
    // earlier one; a whole answer names the unit's sender. True when
    // something of this attempt's answer is owed now.
    static bool AttemptEnded(const Seen& seen);

    // What a datagram that came while a header is awaited is.
    enum class Datagram {
        Header,   // 16 bytes that may be the unit's: the header awaited
        Owed,     // part of an answer owed, counted off
        Stranger, // another sender's (the unit's sender is known)
        UnitData, // the unit's (or of a sender not known yet), of another length
    };
    static Datagram Sort(const char* head, int length, const EthPeer& from);
    // A datagram that came outside a transfer of its own (a drain): true
    // when it is part of an owed answer, counted off.
    static bool Take(const char* head, int length, const EthPeer& from);

    struct SettleOptions {
        // None: what needs a restart is not settled.
        Restart restart;
        // Each step the operator is to follow as it happens (the console prints it).
        std::function<void(const std::string&)> tell;
        // The longest wait in all, in ms (the operator's thread); -1: as
        // long as an owed answer may come.
        int maxWaitMs = -1;
    };
    enum class Settled {
        Yes,       // nothing owed, nothing waits on the socket: ask
        Restarted, // the same, after a restart of the unit
        Later,     // not settled within maxWaitMs, or a restart is needed and
                   // none was given: a caller that may wait longer settles it
        Unsettled, // an owed answer did not come and the unit was not switched off: nothing may be asked
        UnitDown,  // the unit was switched off to drop what it owed, but did not come back
    };
    struct Settlement {
        Settled settled = Settled::Yes;
        std::string why;     // every outcome but Yes and Restarted: in the operator's words
        bool waited = false; // it waited for late answers
    };
    // Before a request: takes what waits on the socket and waits for each
    // owed answer that could pass for the next request's (a whole one, or a
    // rest that holds a datagram as long as a header), at most until it is
    // due. One that has not come by then is dropped by a restart, made once
    // at most; the socket must then stay quiet for a receive time-out, so
    // that a unit still sending after its switch-off cannot pass for the next
    // answer. A unit that an earlier restart left down is started first.
    // InstrumentEvents::LateAnswerWait goes around the wait and the restart.
    static Settlement Settle(const SettleOptions& options);
    // Why a request is refused when Unsettled, in the operator's words.
    static std::string UnsettledText();
    // The unit restarted (rebooted, powered off by this program): nothing it
    // owed will come. Its sender is learnt again where the link is set up.
    static void Forget();
    // A new set-up of the link: the unit may be another instrument, or send
    // from another port. Its sender is learnt again from its next whole answer.
    static void LearnSenderAfresh();
    // The unit's link was set up: a unit an earlier restart left down is up.
    static void LinkUp();
    // Answers (and rests) owed where the open socket is bound.
    static int Count();
};
