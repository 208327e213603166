#include "instrument/EthOwedAnswers.h"

#include "core/PelTraceMgrChannel.h"
#include "instrument/EthHeader.h"
#include "instrument/InstrumentEvents.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <fmt/format.h>
#include <map>
#include <mutex>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kHeader = EthHeader::Length;

// One answer owed: whole, until its header comes, then the datagrams of it
// still to come: whole packets, and the shorter last one.
struct Owed {
    bool begun = false;
    // Who sends it: the unit asked (while its sender is not known yet, any
    // sender may be), then the sender of its header.
    bool peerKnown = false;
    EthPeer peer;
    int packets = 0;
    bool lastLeft = false;
    int packetSize = 0;
    int lastSize = -1; // -1: not known (a frame whose header gives no size)
    Clock::time_point due;  // by when it must begin, or go on
    Clock::time_point seen; // its last datagram

    bool LastFits(int length) const
    {
        return lastLeft && (lastSize >= 0 ? length == lastSize : length >= 1 && length <= packetSize);
    }
    // Whether a datagram of it still to come could be taken for a header.
    bool CouldPassForHeader() const
    {
        return !begun || (packets > 0 && packetSize == kHeader) || LastFits(kHeader);
    }
    bool Over() const { return begun && packets <= 0 && !lastLeft; }
    // Whether the next request waits for it: it could pass for that one's
    // answer, or it is still coming (a rest gone quiet for a receive time-out
    // lost datagrams on the way, and none of them can pass for a header).
    bool Awaited() const
    {
        return CouldPassForHeader() || Clock::now() - seen < std::chrono::milliseconds(eth_receive_timeout_ms());
    }
};

struct Ledger {
    std::deque<Owed> owed;
    bool unitKnown = false;
    EthPeer unit; // the sender of the unit's answers

    bool MayBeUnit(const EthPeer& peer) const { return !unitKnown || peer == unit; }
    void Learn(const EthPeer& peer)
    {
        unit = peer;
        unitKnown = true;
    }
};

std::mutex g_mutex;
std::map<uint64_t, Ledger> g_ledgers; // by local address and port

// The most datagrams taken in one go, so that a sender that never stops
// cannot hold the caller: the waits around it are bounded in time.
constexpr int kTakenAtOnce = 100000;

void trace(int level, const std::string& text)
{
    PelTraceMgrChannel::Default()->GetDispatcher()->Trace(level, QStringLiteral("Eth_interfaces"), QString::fromStdString(text));
}

Clock::duration patience()
{
    return std::chrono::milliseconds(int64_t(EthOwedAnswers::WaitTimeOuts) * std::max(eth_receive_timeout_ms(), 1));
}

// Where the open socket is bound; under g_mutex.
Ledger& ledger()
{
    const EthPeer local = eth_local_end();
    return g_ledgers[uint64_t(local.address) << 16 | local.port];
}

// The answer after one that ended cannot begin before it: its time runs from now.
void popFront(Ledger& l)
{
    l.owed.pop_front();
    if (!l.owed.empty())
        l.owed.front().due = std::max(l.owed.front().due, Clock::now() + patience());
}

// The rest of an answer from its header: count datagrams in all, the last
// one as long as a file's size says (a frame's size is not used).
void begin(Owed& o, const EthHeader& header, const EthPeer& peer)
{
    o.begun = true;
    o.peerKnown = true;
    o.peer = peer;
    o.packets = header.count - 1;
    o.lastLeft = true;
    o.packetSize = header.packetSize;
    o.lastSize = header.Check() == EthHeader::Verdict::Ok
        ? int(header.size - int64_t(header.count - 1) * header.packetSize)
        : -1;
    o.seen = Clock::now();
    o.due = o.seen + patience();
}
}

void EthOwedAnswers::OweAnswer()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Ledger& l = ledger();
    Owed o;
    // A later set-up of the link learns the sender again; this answer is
    // still the unit's that was asked.
    o.peerKnown = l.unitKnown;
    o.peer = l.unit;
    o.due = Clock::now() + patience();
    l.owed.push_back(o);
}

void EthOwedAnswers::OweRest(const EthHeader& header, const EthPeer& peer, int received, int refused)
{
    if (header.count <= 0)
        return;
    Owed o;
    begin(o, header, peer);
    // The one refused may be the shorter last one, come early.
    const bool lastCame = refused >= 0 && o.LastFits(refused);
    o.lastLeft = !lastCame;
    o.packets = std::max(0, header.count - 1 - received - (refused >= 0 && !lastCame ? 1 : 0));
    if (o.Over())
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    ledger().owed.push_back(o);
}

void EthOwedAnswers::AnswerBegun()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ledger().owed.clear();
}

void EthOwedAnswers::AnswerCame(const EthPeer& peer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ledger().Learn(peer);
}

bool EthOwedAnswers::MayBeUnit(const EthPeer& peer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return ledger().MayBeUnit(peer);
}

bool EthOwedAnswers::Take(const char* head, int length, const EthPeer& from)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Ledger& l = ledger();
    while (!l.owed.empty()) {
        Owed& o = l.owed.front();
        if (!o.begun) {
            // Anything else is data of an answer whose header was lost, or a stray.
            if (length != kHeader || (o.peerKnown ? from != o.peer : !l.MayBeUnit(from)))
                return false;
            const EthHeader header = EthHeader::Parse(head);
            const EthHeader::Verdict verdict = header.Check();
            const bool file = verdict == EthHeader::Verdict::Ok;
            if (header.count > 0 && (file || header.CheckFrame() == EthHeader::Verdict::Ok)) {
                begin(o, header, from);
            } else if (verdict == EthHeader::Verdict::NoFile || file) {
                popFront(l); // no such file, or an empty one: the whole answer
            } else {
                return false; // no header: not the answer owed
            }
            return true;
        }
        if (from != o.peer)
            return false;
        const bool packet = o.packets > 0 && length == o.packetSize;
        const bool last = !packet && o.LastFits(length);
        if (!packet && !last) {
            // The next answer's header: the rest of this one is lost.
            if (length == kHeader) {
                popFront(l);
                continue;
            }
            return false;
        }
        if (packet)
            --o.packets;
        else
            o.lastLeft = false;
        o.seen = Clock::now();
        o.due = o.seen + patience();
        if (o.Over()) {
            l.Learn(o.peer);
            popFront(l);
        }
        return true;
    }
    return false;
}

EthOwedAnswers::Settled EthOwedAnswers::Settle(const Restart& restart)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Ledger& l = ledger();
        if (l.owed.empty()) {
            // Only strays, which nobody owes, can be waiting.
            purge_socket();
            return Settled::Yes;
        }
    }
    bool waited = false, restarted = false;
    const auto startWait = [&waited] {
        if (!waited)
            emit InstrumentEvents::Instance()->LateAnswerWait(true);
        waited = true;
    };
    const auto endWait = [&waited] {
        if (waited)
            emit InstrumentEvents::Instance()->LateAnswerWait(false);
        waited = false;
    };
    char head[kHeader];
    EthPeer from;
    for (;;) {
        int n;
        for (int taken = 0; taken < kTakenAtOnce && (n = read_eth_datagram(head, kHeader, &from, false)) >= 0; ++taken)
            Take(head, n, from);
        bool awaited = false, late = false;
        int owed = 0;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            Ledger& l = ledger();
            owed = int(l.owed.size());
            const auto first = std::find_if(l.owed.begin(), l.owed.end(), [](const Owed& o) { return o.Awaited(); });
            awaited = first != l.owed.end();
            late = awaited && Clock::now() >= first->due;
            if (!awaited && waited && !restarted)
                trace(PelTraceMgrLevel::Information, "The late answers of the instrument came and were thrown away");
        }
        if (!awaited) {
            endWait();
            return restarted ? Settled::Restarted : Settled::Yes;
        }
        if (late) {
            // Lost, or so late that it could pass for the next answer: only
            // a unit that restarts is known to send none of it.
            if (restarted || !restart) {
                endWait();
                return Settled::Unsettled;
            }
            startWait();
            trace(PelTraceMgrLevel::Warning,
                  fmt::format("{} answer(s) that the instrument owes did not come in time: its processing unit is "
                              "restarted, which drops them",
                              owed));
            restarted = true;
            if (!restart()) {
                trace(PelTraceMgrLevel::Error, "The instrument's processing unit could not be restarted");
                endWait();
                return Settled::Unsettled;
            }
            Forget();
            continue;
        }
        if (!waited)
            trace(PelTraceMgrLevel::Warning, fmt::format("Waiting for {} late answer(s) of the instrument", owed));
        startWait();
        n = read_eth_datagram(head, kHeader, &from, true); // at most a receive time-out
        if (n >= 0)
            Take(head, n, from);
    }
}

std::string EthOwedAnswers::UnsettledText()
{
    return "an answer that the instrument owes did not come, and its processing unit could not be restarted to drop "
           "it, so its answers cannot be told apart: check the serial line and the instrument's power, then try again";
}

void EthOwedAnswers::Forget()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& entry : g_ledgers)
            entry.second.owed.clear();
    }
    purge_socket();
}

void EthOwedAnswers::LearnSenderAfresh()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& entry : g_ledgers)
        entry.second.unitKnown = false;
}

int EthOwedAnswers::Count()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return int(ledger().owed.size());
}
