#pragma once

#include <functional>
#include <string>

struct EthHeader;
struct EthPeer;

// Receives one file over the UDP channel: the caller's request makes the
// instrument send a header, then the file in datagrams; an incomplete
// attempt is asked again, at most three attempts in all. An answer given up
// on is still owed (EthOwedAnswers): it is taken and thrown away before the
// next request goes out.
class EthFileReceiver {
public:
    static constexpr int Attempts = 3;

    // LateAnswerMissing: an owed answer did not come in time, so no request
    // went out (EthOwedAnswers::LostText says why).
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
    };

    // name is the file's name in reports. On Ok, data holds the file; on any
    // other outcome data is empty. The socket must be open.
    static Outcome Receive(const std::string& name, const Request& request, const Report& report, std::string& data);
    static Outcome Receive(const std::string& name, const Request& request, const Report& report, std::string& data,
                           const Options& options);

private:
    // One attempt: Failed when it was incomplete and may be asked again.
    static Outcome ReceiveOnce(const Request& request, const Report& report, std::string& data, const Options& options);
    // Waits for the 16-byte header: false after two failed receives, with
    // answered true when a datagram of the answer came all the same (its
    // header lost on the way).
    static bool WaitHeader(char* header, EthPeer& from, bool& answered);
    // Throws away what is left of an aborted transfer.
    static void Drain();
};
