#include "instrument/EthFileReceiver.h"

#include "instrument/EthHeader.h"
#include "instrument/EthOwedAnswers.h"
#include "instrument/eth.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <new>

namespace {
using Clock = std::chrono::steady_clock;

// Two receive time-outs, the wait the header and the drain are allowed even
// when someone keeps sending short datagrams.
Clock::time_point twoTimeOuts()
{
    return Clock::now() + std::chrono::milliseconds(2 * eth_receive_timeout_ms() + 100);
}
}

EthFileReceiver::Outcome EthFileReceiver::Receive(const std::string& name, const Request& request, const Report& report, std::string& data)
{
    return Receive(name, request, report, data, Options());
}

EthFileReceiver::Outcome EthFileReceiver::Receive(const std::string& name, const Request& request, const Report& report, std::string& data,
                                                  const Options& options)
{
    // Only an incomplete attempt (Failed) is asked again; and not once the
    // unit, restarted, still sends nothing: it would not answer a third time.
    Attempt last;
    std::string stranger;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        last = ReceiveOnce(request, report, data, options);
        if (stranger.empty())
            stranger = last.stranger;
        if (last.outcome != Outcome::Failed)
            break;
        if (last.restarted && last.silent)
            break;
    }
    if (last.outcome != Outcome::Ok && options.reportFailure)
        report(fmt::format("{} transfer failed", name));
    // Another sender may be another instrument: the operator is told of it.
    if (last.silent && !stranger.empty())
        last.why = fmt::format("no answer came from the instrument{}, and {} sent to this computer and was ignored: "
                               "if another instrument is connected now, connect to it again; otherwise check the "
                               "Ethernet cable, then try again",
                               last.restarted ? ", even after its processing unit was restarted" : "", stranger);
    if (options.why)
        *options.why = last.outcome == Outcome::Ok ? std::string() : last.why;
    return last.outcome;
}

EthFileReceiver::Attempt EthFileReceiver::ReceiveOnce(const Request& request, const Report& report, std::string& data,
                                                      const Options& options)
{
    Attempt a;
    // An answer given up on, however late, and a stale datagram of an
    // aborted transfer must not pass for this one's.
    const EthOwedAnswers::Settled settled = EthOwedAnswers::Settle(options.restart);
    a.restarted = settled == EthOwedAnswers::Settled::Restarted;
    if (settled != EthOwedAnswers::Settled::Yes && !a.restarted) {
        data.clear();
        a.why = EthOwedAnswers::UnsettledText();
        report(fmt::format(" -> {}\n", a.why));
        a.outcome = Outcome::LateAnswerMissing;
        return a;
    }
    const bool sent = request();

    char bytes[EthHeader::Length];
    EthPeer peer;
    HeaderWait seen;
    if (!WaitHeader(bytes, peer, seen)) {
        data.clear();
        a.silent = sent && !seen.answered;
        if (a.silent)
            EthOwedAnswers::OweAnswer();
        a.stranger = seen.stranger;
        if (!sent)
            a.why = "the request could not be sent over the serial line: check the serial line to the instrument";
        else if (seen.answered)
            a.why = "the beginning of the instrument's answer was lost on the link: check the Ethernet cable, then "
                    "try again";
        else if (a.restarted)
            a.why = "the instrument did not answer, even after its processing unit was restarted: check the "
                    "Ethernet cable, then try again";
        else
            a.why = "the instrument did not answer: check the Ethernet cable";
        report(": transmission header not received before timeout\n");
        Drain();
        return a;
    }
    const EthHeader header = EthHeader::Parse(bytes);
    const EthHeader::Verdict verdict = header.Check();
    // A header: every earlier answer is over. A garbled one says nothing.
    if (verdict != EthHeader::Verdict::Bad)
        EthOwedAnswers::AnswerBegun();
    if (options.header)
        options.header(header);
    switch (verdict) {
    case EthHeader::Verdict::NoFile:
        data = std::string();
        a.why = NoSuchFile;
        report(fmt::format(" -> no such file on the instrument ({})\n", header.ToString()));
        a.outcome = Outcome::NoFile;
        return a;
    case EthHeader::Verdict::Bad:
        data.clear();
        a.why = fmt::format("the instrument's answer began with an invalid header ({}): try again", header.ToString());
        report(fmt::format(" -> invalid transmission header ({})\n", header.ToString()));
        Drain();
        return a;
    case EthHeader::Verdict::Ok:
        break;
    }

    // The buffer grows as the data arrives, so a header from a stray sender,
    // whatever size it announces, costs no more memory than the datagrams
    // that follow it. data keeps its earlier size: a caller that reuses it
    // pays no zero-filling for the bytes that the datagrams overwrite anyway.
    const int packet = options.maxDatagram > 0 ? std::min(options.maxDatagram, header.packetSize) : header.packetSize;
    const std::size_t size = std::size_t(header.size);
    std::size_t filled = 0;
    int received = 0;
    // The length of a datagram of it that came out of place: what is still
    // owed of it is the rest.
    int refused = -1;
    if (options.progress)
        options.progress(0, header.count);
    try {
        while (received < header.count) {
            const std::size_t limit = std::min(size - filled, std::size_t(packet));
            if (data.size() < filled + limit)
                data.resize(std::min(size, std::max(filled + limit, 2 * data.size())));
            // A datagram longer than the limit fails the read (it would not fit).
            const int n = read_eth_socket_peer(&data[filled], int(limit), peer);
            // Every datagram but the last carries a whole packet: a short one is
            // out of place (reordered), and what follows it would land wrong.
            if (n != int(limit)) {
                refused = n >= 0 ? n : eth_last_error() == EMSGSIZE ? header.packetSize + 1 : -1;
                break;
            }
            filled += limit;
            ++received;
            if (options.progress)
                options.progress(received, header.count);
        }
    } catch (const std::bad_alloc&) {
        data = std::string();
        a.why = fmt::format("no memory for the {} bytes of the file", header.size);
        if (options.reportFailure)
            report(fmt::format("Allocation of {} bytes buffer failed. Flushing UDP reception buffer...", header.size));
        EthOwedAnswers::OweRest(header, peer, received, -1);
        Drain();
        a.outcome = Outcome::AllocationFailed;
        return a;
    }
    if (received == header.count && filled == size) {
        // A header alone proves little of its sender; a whole file does.
        if (received > 0)
            EthOwedAnswers::AnswerCame(peer);
        data.resize(size);
        a.outcome = Outcome::Ok;
        return a;
    }

    data.clear();
    // The rest of the answer may still come, however late.
    EthOwedAnswers::OweRest(header, peer, received, refused);
    a.why = fmt::format("the rest of the instrument's answer was lost on the link ({} of {} datagrams came): check "
                        "the Ethernet cable, then try again",
                        received, header.count);
    report(" -> file transmission was incomplete\n");
    Drain();
    return a;
}

bool EthFileReceiver::WaitHeader(char* header, EthPeer& from, HeaderWait& seen)
{
    const auto deadline = twoTimeOuts();
    int failures = 0;
    seen = HeaderWait();
    while (failures < 2 && Clock::now() < deadline) {
        EthPeer sender;
        const int n = read_eth_datagram(header, EthHeader::Length, &sender);
        if (n < 0) {
            ++failures;
            continue;
        }
        const bool unit = EthOwedAnswers::MayBeUnit(sender);
        if (n == EthHeader::Length && unit) {
            from = sender;
            return true;
        }
        // The rest of an earlier answer still owed is no failure of this
        // one's: it is counted off and skipped.
        if (EthOwedAnswers::Take(header, n, sender))
            continue;
        if (!unit && n == EthHeader::Length)
            seen.stranger = sender.ToString();
        // A longer datagram is a failed receive: of the unit's, this
        // answer's data, its header lost on the way. Shorter ones, and
        // another sender's header, are skipped without counting.
        if (n > EthHeader::Length) {
            ++failures;
            seen.answered = seen.answered || unit;
        }
    }
    return false;
}

void EthFileReceiver::Drain()
{
    // Until the socket stays quiet for a receive time-out: the rest of an
    // aborted transfer may still be on its way, and its data datagrams would
    // fail the next attempt's wait for a header. What of it is owed is
    // counted off as it comes.
    const auto deadline = twoTimeOuts();
    char scrap[EthHeader::Length];
    EthPeer from;
    while (Clock::now() < deadline) {
        const int n = read_eth_datagram(scrap, sizeof scrap, &from);
        if (n < 0)
            break;
        EthOwedAnswers::Take(scrap, n, from);
    }
}
