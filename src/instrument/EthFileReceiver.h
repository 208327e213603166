#pragma once

#include "instrument/EthOwedAnswers.h"

#include <functional>
#include <string>

struct EthHeader;
struct EthPeer;

// Receives one file over the UDP channel: the caller's request makes the
// instrument send a header, then the file in datagrams; an incomplete
// attempt is asked again, at most three attempts in all. An answer given up
// on is still owed (EthOwedAnswers): it is taken and thrown away before the
// next request goes out, or the unit is restarted when it does not come in
// time. A unit that does not answer even after a restart made for this
// file's own answer is not asked again.
class EthFileReceiver {
public:
    static constexpr int Attempts = 3;
    // The reason of a transfer the unit answered with "no such file".
    static constexpr const char* NoSuchFile = "the instrument has no such file: get the file list again";

    // LateAnswerMissing: an owed answer did not come in time and the unit
    // could not be switched off, so no request went out
    // (EthOwedAnswers::UnsettledText says why).
    enum class Outcome { Ok, NoFile, AllocationFailed, Failed, LateAnswerMissing };

    // Sends the request over the serial line (and empties the serial input);
    // false when it could not go out, so that no answer is owed for it.
    using Request = std::function<bool()>;
    // Receives each report (an Error trace, or a console line).
    using Report = std::function<void(const std::string&)>;

    // What a caller may add to a transfer (the console shows its progress).
    struct Options {
        // The longest data datagram taken; a longer one fails the attempt.
        // 0: the packet size the header announces.
        int maxDatagram = 0;
        // Each header as it arrives, before it is checked.
        std::function<void(const EthHeader&)> header;
        // After an accepted header (received 0) and after each data datagram.
        std::function<void(int received, int count)> progress;
        // Whether the whole transfer's failures ("... transfer failed", the
        // failed allocation) are reported; a caller with its own words says no.
        bool reportFailure = true;
        // How the unit is restarted when an answer it owes does not come in
        // time (none: the request is refused then).
        EthOwedAnswers::Restart restart;
        // What the operator is told as it happens: a wait for a late answer,
        // a restart (the console prints it).
        std::function<void(const std::string&)> tell;
        // When the transfer fails: what the program saw of the last
        // attempt, and what the operator may do, in the operator's words.
        std::string* why = nullptr;
    };

    // name is the file's name in reports. On Ok, data holds the file; on any
    // other outcome data is empty. The socket must be open.
    static Outcome Receive(const std::string& name, const Request& request, const Report& report, std::string& data);
    static Outcome Receive(const std::string& name, const Request& request, const Report& report, std::string& data,
                           const Options& options);

private:
    struct Attempt {
        Outcome outcome = Outcome::Failed; // Failed: incomplete, may be asked again
        bool restartedForIt = false;       // the unit was restarted to drop this file's own earlier answer
        bool silent = false;               // the request went out and nothing of its answer came in time
        bool owes = false;                 // something of its answer is still owed
        std::string why;                   // what was seen, when it failed
        std::string stranger;              // another sender whose header was ignored
    };
    // itsAnswerOwed: an earlier attempt left this file's answer owed.
    static Attempt ReceiveOnce(const Request& request, const Report& report, std::string& data, const Options& options,
                               bool itsAnswerOwed);

    // What the wait for a header saw when none came.
    struct HeaderWait {
        bool answered = false; // a datagram of the answer came (its header lost on the way)
        std::string stranger; // another sender whose 16-byte datagram was ignored
    };
    // Waits for the 16-byte header: false after two failed receives.
    static bool WaitHeader(char* header, EthPeer& from, HeaderWait& seen);
    // Throws away what is left of an aborted transfer; true when a datagram
    // of an owed answer came meanwhile (the answer was late, not lost).
    static bool Drain();
};
