#include "instrument/EthOwedAnswers.h"

#include "core/PelTraceMgrChannel.h"
#include "instrument/InstrumentEvents.h"
#include "instrument/comm.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <fmt/format.h>
#include <map>
#include <mutex>

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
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
    Clock::time_point givenUp; // when the program stopped waiting for it
    Clock::time_point due;     // by when it must begin, or go on
    Clock::time_point seen;    // its last datagram

    bool LastFits(int length) const
    {
        return lastLeft && (lastSize >= 0 ? length == lastSize : length >= 1 && length <= packetSize);
    }
    // Whether a datagram of it still to come could be taken for a header.
    bool CouldPassForHeader() const
    {
        return !begun || (packets > 0 && EthHeader::Fits(packetSize)) || LastFits(kHeader);
    }
    bool Over() const { return begun && packets <= 0 && !lastLeft; }
    // Whether the next request waits for it: it could pass for that one's
    // answer, or it is still coming (a rest gone quiet for a receive time-out
    // lost datagrams on the way, and none of them can pass for a header).
    bool Awaited() const
    {
        return CouldPassForHeader() || Clock::now() - seen < milliseconds(eth_receive_timeout_ms());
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
// A restart switched the unit off but did not bring it back: what it owed
// is dropped, and it must be started (and its link set up) before a request.
bool g_unitDown = false;
std::string g_unitDownWhy;

// The most datagrams taken in one go, so that a sender that never stops
// cannot hold the caller: the waits around it are bounded in time.
constexpr int kTakenAtOnce = 100000;
// How often a wait looks at the serial line, which tells whether the
// controller still works through what it was sent.
constexpr milliseconds kLookEvery(50);
// How long serial traffic may hold an owed answer's due time back after the
// program gave up on it: a line that never goes quiet is cut at this bound.
milliseconds serialGrace()
{
    return milliseconds(std::max(comm_answer_cut_ms, 0));
}
// After a restart the socket must fall quiet; a sender that never stops is
// not waited for past this many receive time-outs.
constexpr int kQuietAfterRestartTimeOuts = 10;

const char* const kNotStarted = "the instrument's processing unit did not start again after it was switched off to "
                                "drop an answer it owed: check the instrument's power, then try again";
const char* const kLinkRefused = "the instrument's processing unit started again after it was switched off to drop "
                                 "an answer it owed, but refused its Ethernet link: check the Ethernet cable, then "
                                 "try again";

void trace(int level, const std::string& text)
{
    PelTraceMgrChannel::Default()->GetDispatcher()->Trace(level, QStringLiteral("Eth_interfaces"), QString::fromStdString(text));
}

Clock::duration patience()
{
    return milliseconds(int64_t(EthOwedAnswers::WaitTimeOuts) * std::max(eth_receive_timeout_ms(), 1));
}

// Where the open socket is bound; under g_mutex.
Ledger& ledger()
{
    const EthPeer local = eth_local_end();
    return g_ledgers[uint64_t(local.address) << 16 | local.port];
}

// By when an owed answer must have come. While the serial line carries the
// controller's answers, the request may not have been reached yet, or its
// answer be on the way: its time runs from the line's last traffic.
Clock::time_point dueOf(const Owed& o)
{
    const Clock::time_point serial = std::min(comm_last_activity(), o.givenUp + serialGrace());
    return std::max(o.due, serial + patience());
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
    o.packets = header.Announced() - 1;
    o.lastLeft = header.Announced() > 0;
    o.packetSize = header.packetSize;
    o.lastSize = header.LastLength();
    o.seen = Clock::now();
    o.due = o.seen + patience();
}

// Under g_mutex.
void oweAnswer(Ledger& l)
{
    Owed o;
    // A later set-up of the link learns the sender again; this answer is
    // still the unit's that was asked.
    o.peerKnown = l.unitKnown;
    o.peer = l.unit;
    o.givenUp = o.seen = Clock::now();
    o.due = o.givenUp + patience();
    l.owed.push_back(o);
}

// Under g_mutex: what of the answer that header began is still to come,
// after received datagrams and one refused; false when nothing is.
bool oweRest(Ledger& l, const EthHeader& header, const EthPeer& peer, int received, int refused)
{
    if (header.Announced() <= 0)
        return false;
    Owed o;
    begin(o, header, peer);
    o.givenUp = o.seen;
    // The one refused may be the shorter last one, come early.
    const bool lastCame = refused >= 0 && o.LastFits(refused);
    o.lastLeft = !lastCame;
    o.packets = std::max(0, header.Announced() - 1 - received - (refused >= 0 && !lastCame ? 1 : 0));
    if (o.Over())
        return false;
    l.owed.push_back(o);
    return true;
}

// Under g_mutex: a datagram outside a transfer of its own.
bool take(Ledger& l, const char* head, int length, const EthPeer& from)
{
    while (!l.owed.empty()) {
        Owed& o = l.owed.front();
        if (!o.begun) {
            // Anything else is data of an answer whose header was lost, or a stray.
            if (!EthHeader::Fits(length) || (o.peerKnown ? from != o.peer : !l.MayBeUnit(from)))
                return false;
            const EthHeader header = EthHeader::Parse(head);
            if (!header.BeginsAnswer())
                return false; // no header: not the answer owed
            if (header.Announced() > 0)
                begin(o, header, from);
            else
                popFront(l); // no such file, or an empty one: the whole answer
            return true;
        }
        if (from != o.peer)
            return false;
        const bool packet = o.packets > 0 && length == o.packetSize;
        const bool last = !packet && o.LastFits(length);
        if (!packet && !last) {
            // The next answer's header: the rest of this one is lost.
            if (EthHeader::Fits(length)) {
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

// Takes what waits on the socket without waiting, counting off what is owed.
void takeWaiting()
{
    char head[kHeader];
    EthPeer from;
    int n;
    for (int taken = 0; taken < kTakenAtOnce && (n = read_eth_datagram(head, kHeader, &from, false)) >= 0; ++taken)
        EthOwedAnswers::Take(head, n, from);
}

// After a restart: until the socket has been quiet for a receive time-out,
// so that a unit still sending after its switch-off was confirmed cannot
// have a datagram taken for the next answer. Nothing is owed any more.
void waitQuietAfterRestart()
{
    char scrap[kHeader];
    EthPeer from;
    const auto bound = Clock::now() + patience() * kQuietAfterRestartTimeOuts;
    unsigned dropped = 0;
    while (Clock::now() < bound) {
        if (read_eth_datagram(scrap, sizeof scrap, &from, true) < 0)
            return;
        ++dropped;
    }
    trace(PelTraceMgrLevel::Warning, fmt::format("The file channel did not fall quiet after the restart of the "
                                                 "instrument's processing unit ({} datagrams thrown away)",
                                                 dropped));
}

// A restart switched the unit off but did not bring it back: it is left
// down until the next settling starts it. Why, in the operator's words.
std::string leaveUnitDown(UnitRestart result)
{
    const std::string why = result == UnitRestart::LinkRefused ? kLinkRefused : kNotStarted;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_unitDown = true;
    g_unitDownWhy = why;
    return why;
}
}

bool EthOwedAnswers::AttemptEnded(const Seen& seen)
{
    if (!seen.sent)
        return false; // a request that never left has nothing to come
    std::lock_guard<std::mutex> lock(g_mutex);
    Ledger& l = ledger();
    if (!seen.headerCame) {
        // A datagram of it came: its header was lost, and what is left of
        // its data is thrown away as it comes.
        if (seen.answered)
            return false;
        oweAnswer(l);
        return true;
    }
    // A garbled header says nothing of any answer.
    if (!seen.header.BeginsAnswer())
        return false;
    // The answer to this request began: every earlier one is over.
    l.owed.clear();
    if (seen.whole) {
        // A header alone proves little of its sender; a whole answer does.
        if (seen.received > 0)
            l.Learn(seen.peer);
        return false;
    }
    return oweRest(l, seen.header, seen.peer, seen.received, seen.refused);
}

EthOwedAnswers::Datagram EthOwedAnswers::Sort(const char* head, int length, const EthPeer& from)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Ledger& l = ledger();
    const bool unit = l.MayBeUnit(from);
    if (EthHeader::Fits(length) && unit)
        return Datagram::Header;
    // The rest of an earlier answer still owed is no failure of this one's.
    if (take(l, head, length, from))
        return Datagram::Owed;
    return unit ? Datagram::UnitData : Datagram::Stranger;
}

bool EthOwedAnswers::Take(const char* head, int length, const EthPeer& from)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return take(ledger(), head, length, from);
}

EthOwedAnswers::Settlement EthOwedAnswers::Settle(const SettleOptions& options)
{
    const auto started = Clock::now();
    const bool mayWaitLonger = options.maxWaitMs >= 0;
    const auto tell = [&options](const std::string& text) {
        if (options.tell)
            options.tell(text);
    };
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
    const auto refuse = [&](Settled settled, const std::string& why) {
        endWait();
        return Settlement { settled, why };
    };

    // A unit an earlier restart left down is started, and its link set up,
    // before anything is asked.
    std::string downWhy;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_unitDown)
            downWhy = g_unitDownWhy;
    }
    if (!downWhy.empty()) {
        if (!options.restart)
            return { mayWaitLonger ? Settled::Later : Settled::UnitDown, downWhy };
        startWait();
        tell("starting the instrument's processing unit again, which an earlier restart left off");
        trace(PelTraceMgrLevel::Warning, "The instrument's processing unit, left off by a restart, is started again");
        const UnitRestart bringUp = options.restart(false);
        if (bringUp != UnitRestart::Done)
            return refuse(Settled::UnitDown, leaveUnitDown(bringUp));
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_unitDown = false;
        }
        restarted = true;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (ledger().owed.empty()) {
            endWait();
            // Only strays, which nobody owes, can be waiting.
            purge_socket();
            return { restarted ? Settled::Restarted : Settled::Yes, std::string() };
        }
    }

    // What waits on the serial line came at some time before: only what
    // comes while it is watched below tells that the controller still works.
    comm_take_unread(false);
    for (;;) {
        takeWaiting();
        comm_take_unread();
        bool awaited = false, late = false;
        int owed = 0;
        Clock::time_point due;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            Ledger& l = ledger();
            owed = int(l.owed.size());
            const auto first = std::find_if(l.owed.begin(), l.owed.end(), [](const Owed& o) { return o.Awaited(); });
            awaited = first != l.owed.end();
            if (awaited) {
                due = dueOf(*first);
                late = Clock::now() >= due;
            }
        }
        if (!awaited) {
            const bool hadWaited = waited;
            if (waited && !restarted)
                trace(PelTraceMgrLevel::Information, "The late answers of the instrument came and were thrown away");
            endWait();
            return { restarted ? Settled::Restarted : Settled::Yes, std::string(), hadWaited };
        }
        if (late) {
            // Lost, or so late that it could pass for the next answer: only
            // a unit that restarts is known to send none of it.
            if (!options.restart || restarted)
                return refuse(mayWaitLonger ? Settled::Later : Settled::Unsettled, UnsettledText());
            startWait();
            trace(PelTraceMgrLevel::Warning,
                  fmt::format("{} answer(s) that the instrument owes did not come in time: its processing unit is "
                              "restarted, which drops them",
                              owed));
            tell("restarting the instrument's processing unit: an answer it owes did not come in time, and only a "
                 "restart makes sure it never comes");
            restarted = true;
            const UnitRestart result = options.restart(true);
            if (result == UnitRestart::NotSwitchedOff) {
                trace(PelTraceMgrLevel::Error, "The instrument's processing unit could not be switched off");
                return refuse(Settled::Unsettled, UnsettledText());
            }
            // The switch-off was confirmed: nothing it owed will come,
            // whatever comes after.
            if (result != UnitRestart::Done) {
                const std::string why = leaveUnitDown(result);
                trace(PelTraceMgrLevel::Error, "The instrument's processing unit was switched off, but " + why);
                return refuse(Settled::UnitDown, why);
            }
            waitQuietAfterRestart();
            continue;
        }
        const auto now = Clock::now();
        if (mayWaitLonger && now - started >= milliseconds(options.maxWaitMs))
            return refuse(Settled::Later, UnsettledText());
        if (!waited) {
            trace(PelTraceMgrLevel::Warning, fmt::format("Waiting for {} late answer(s) of the instrument", owed));
            tell("waiting for a late answer of the instrument");
        }
        startWait();
        auto until = std::min(due, now + kLookEvery);
        if (mayWaitLonger)
            until = std::min(until, started + milliseconds(options.maxWaitMs));
        eth_wait_readable(int(std::chrono::duration_cast<milliseconds>(until - now).count()) + 1);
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

void EthOwedAnswers::LinkUp()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_unitDown = false;
}

int EthOwedAnswers::Count()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return int(ledger().owed.size());
}
