#include "instrument/EthFileReceiver.h"

#include "instrument/EthHeader.h"
#include "instrument/EthOwedAnswers.h"
#include "instrument/comm.h"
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
    // unit, restarted to drop this file's own answer, still sends nothing:
    // it would not answer a third time.
    Attempt last;
    std::string stranger;
    bool owes = false;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        last = ReceiveOnce(request, report, data, options, owes);
        owes = last.owes;
        if (stranger.empty())
            stranger = last.stranger;
        if (last.outcome != Outcome::Failed)
            break;
        if (last.restartedForIt && last.silent)
            break;
    }
    if (last.outcome != Outcome::Ok && options.reportFailure)
        report(fmt::format("{} transfer failed", name));
    // Another sender may be another instrument: the operator is told of it.
    if (last.silent && !stranger.empty())
        last.why = fmt::format("no answer came from the instrument{}, and {} sent to this computer and was ignored: "
                               "if another instrument is connected now, connect to it again; otherwise check the "
                               "Ethernet cable, then try again",
                               last.restartedForIt ? ", even after its processing unit was restarted" : "", stranger);
    if (options.why)
        *options.why = last.outcome == Outcome::Ok ? std::string() : last.why;
    return last.outcome;
}

EthFileReceiver::Attempt EthFileReceiver::ReceiveOnce(const Request& request, const Report& report, std::string& data,
                                                      const Options& options, bool itsAnswerOwed)
{
    Attempt a;
    // An answer given up on, however late, and a stale datagram of an
    // aborted transfer must not pass for this one's.
    EthOwedAnswers::SettleOptions settle;
    settle.restart = options.restart;
    settle.tell = options.tell;
    const EthOwedAnswers::Settlement settled = EthOwedAnswers::Settle(settle);
    switch (settled.settled) {
    case EthOwedAnswers::Settled::Yes:
        break;
    case EthOwedAnswers::Settled::Restarted:
        a.restartedForIt = itsAnswerOwed;
        break;
    case EthOwedAnswers::Settled::UnitDown:
        // What the unit owed is dropped, but it is not back: this attempt
        // is spent, and the next one starts it first.
        data.clear();
        a.why = settled.why;
        report(fmt::format(" -> {}\n", a.why));
        return a;
    case EthOwedAnswers::Settled::Later:
    case EthOwedAnswers::Settled::Unsettled:
        data.clear();
        a.why = EthOwedAnswers::UnsettledText();
        report(fmt::format(" -> {}\n", a.why));
        a.outcome = Outcome::LateAnswerMissing;
        return a;
    }
    EthOwedAnswers::Seen seen;
    seen.sent = request();

    char bytes[EthHeader::Length];
    HeaderWait wait;
    seen.headerCame = WaitHeader(bytes, seen.peer, wait);
    if (!seen.headerCame) {
        data.clear();
        seen.answered = wait.answered;
        a.owes = EthOwedAnswers::AttemptEnded(seen);
        a.silent = seen.sent && !seen.answered;
        a.stranger = wait.stranger;
        report(": transmission header not received before timeout\n");
        const bool cameLate = Drain();
        if (!seen.sent)
            a.why = "the request could not be sent over the serial line: check the serial line to the instrument";
        else if (seen.answered)
            a.why = "the beginning of the instrument's answer was lost on the link: check the Ethernet cable, then "
                    "try again";
        else if (cameLate)
            a.why = "the instrument's answer came too late, after the program had stopped waiting for it: try again";
        else if (a.restartedForIt)
            a.why = "the instrument did not answer, even after its processing unit was restarted: check the "
                    "Ethernet cable, then try again";
        else
            a.why = "the instrument did not answer: check the Ethernet cable";
        return a;
    }
    seen.header = EthHeader::Parse(bytes);
    const EthHeader& header = seen.header;
    const EthHeader::Verdict verdict = header.Check();
    if (options.header)
        options.header(header);
    switch (verdict) {
    case EthHeader::Verdict::NoFile:
        data = std::string();
        seen.whole = true;
        EthOwedAnswers::AttemptEnded(seen);
        a.why = NoSuchFile;
        report(fmt::format(" -> no such file on the instrument ({})\n", header.ToString()));
        a.outcome = Outcome::NoFile;
        return a;
    case EthHeader::Verdict::Bad:
        data.clear();
        // It may still begin an answer of another form, whose rest is owed.
        a.owes = EthOwedAnswers::AttemptEnded(seen);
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
    if (options.progress)
        options.progress(0, header.count);
    try {
        while (seen.received < header.count) {
            const std::size_t limit = std::min(size - filled, std::size_t(packet));
            if (data.size() < filled + limit)
                data.resize(std::min(size, std::max(filled + limit, 2 * data.size())));
            // A datagram longer than the limit fails the read (it would not fit).
            const int n = read_eth_socket_peer(&data[filled], int(limit), seen.peer);
            // Every datagram but the last carries a whole packet: a short one is
            // out of place (reordered), and what follows it would land wrong.
            if (n != int(limit)) {
                seen.refused = n >= 0 ? n : eth_last_error() == EMSGSIZE ? header.packetSize + 1 : -1;
                break;
            }
            filled += limit;
            ++seen.received;
            if (options.progress)
                options.progress(seen.received, header.count);
        }
    } catch (const std::bad_alloc&) {
        data = std::string();
        seen.refused = -1;
        a.owes = EthOwedAnswers::AttemptEnded(seen);
        a.why = fmt::format("no memory for the {} bytes of the file", header.size);
        if (options.reportFailure)
            report(fmt::format("Allocation of {} bytes buffer failed. Flushing UDP reception buffer...", header.size));
        Drain();
        a.outcome = Outcome::AllocationFailed;
        return a;
    }
    seen.whole = seen.received == header.count && filled == size;
    // The rest of an answer that stopped short may still come, however late.
    a.owes = EthOwedAnswers::AttemptEnded(seen);
    if (seen.whole) {
        data.resize(size);
        a.outcome = Outcome::Ok;
        return a;
    }

    data.clear();
    report(" -> file transmission was incomplete\n");
    const bool restCameLate = Drain();
    a.why = restCameLate
        ? fmt::format("the instrument's answer stalled ({} of {} datagrams came in time, the rest later): try again",
                      seen.received, header.count)
        : fmt::format("the rest of the instrument's answer was lost on the link ({} of {} datagrams came): check "
                      "the Ethernet cable, then try again",
                      seen.received, header.count);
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
        switch (EthOwedAnswers::Sort(header, n, sender)) {
        case EthOwedAnswers::Datagram::Header:
            from = sender;
            return true;
        case EthOwedAnswers::Datagram::Owed:
            continue; // the rest of an earlier answer is no failure of this one's
        case EthOwedAnswers::Datagram::Stranger:
            if (EthHeader::Fits(n))
                seen.stranger = sender.ToString();
            break;
        case EthOwedAnswers::Datagram::UnitData:
            // This answer's data, its header lost on the way.
            seen.answered = seen.answered || n > EthHeader::Length;
            break;
        }
        // A longer datagram is a failed receive; shorter ones, and another
        // sender's header, are skipped without counting.
        if (n > EthHeader::Length)
            ++failures;
    }
    return false;
}

bool EthFileReceiver::Drain()
{
    // Until the socket stays quiet for a receive time-out: the rest of an
    // aborted transfer may still be on its way, and its data datagrams would
    // fail the next attempt's wait for a header. What of it is owed is
    // counted off as it comes. Meanwhile the serial line is watched: while
    // the controller still works through what it was sent, an answer owed
    // may yet come (EthOwedAnswers times it from the line's last traffic).
    const auto deadline = twoTimeOuts();
    const auto quiet = std::chrono::milliseconds(eth_receive_timeout_ms());
    comm_take_unread(false); // came before, at a time nobody knows
    char scrap[EthHeader::Length];
    EthPeer from;
    bool owedCame = false;
    auto lastDatagram = Clock::now();
    while (Clock::now() < deadline && Clock::now() - lastDatagram < quiet) {
        if (eth_wait_readable(50)) {
            const int n = read_eth_datagram(scrap, sizeof scrap, &from, false);
            if (n >= 0) {
                owedCame = EthOwedAnswers::Take(scrap, n, from) || owedCame;
                lastDatagram = Clock::now();
            }
            continue;
        }
        comm_take_unread();
    }
    return owedCame;
}
