/*
 * Simulates the instrument's controller behind a pseudo-terminal whose slave path the program
 * under test opens. A worker thread reads command lines from the master side, logs them,
 * optionally paces them, and answers each through the first matching rule, then the added
 * handlers, then the built-in command set. Answers, unasked bytes and periodic noise wait in a
 * time-ordered queue and are written when due. mutex guards the state, rules, handlers, log and
 * marks, while outMutex guards the output queue, the periodic sources and lastAnswerAt. settle
 * writes numbered marks on the program's side of the device so a test can wait until every earlier
 * line was logged. The wake pipe interrupts the worker's poll.
 */
#include "SimInstrument.h"

#include "SimText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// Text that gathers this long without a line feed is discarded.
constexpr std::size_t kMaxLine = 64 * 1024;
// Bytes waiting for room on the line above which periodic output skips a turn.
constexpr std::size_t kBackedUp = 64 * 1024;
// Begins the simulator's own mark (see settle): no command holds this byte.
const std::string kMark = "\x02sim-mark:";

// Accepts one or two digits below kSlotCount: "7" passes, while "007" and "" do not.
bool parseIndex(const std::string& text, int& index)
{
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return false;
    index = std::stoi(text);
    return index >= 0 && index < kSlotCount;
}

std::tm utcWithOffset(long long offsetSeconds)
{
    const std::time_t t = std::time(nullptr) + std::time_t(offsetSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

// Format "YYYYMMDD,HHMMSS" of the host clock moved by the offset.
std::string clockText(long long offsetSeconds)
{
    const std::tm tm = utcWithOffset(offsetSeconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d,%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

// Twelve digits, "YYYYMMDDHHMM", with no separator and no seconds.
std::string modificationStamp(long long offsetSeconds)
{
    const std::tm tm = utcWithOffset(offsetSeconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min);
    return buffer;
}

// "YYYYMMDD,HHMMSS" -> offset from the host's UTC clock.
bool parseClock(const std::string& text, long long& offset)
{
    int y, mo, d, h, mi, s;
    char tail;
    // The trailing %c must find nothing, so a count of 6 means the fifteen characters held exactly
    // the six fields.
    if (text.size() != 15 || std::sscanf(text.c_str(), "%4d%2d%2d,%2d%2d%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return false;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // The offset is positive when the set time is ahead of the host. clockText adds it back, so
    // the simulated clock runs on from the set time.
    offset = (long long)timegm(&tm) - (long long)std::time(nullptr);
    return true;
}

} // namespace

SimInstrument::SimInstrument(Model model)
    : state(SimState::Default(model))
{
    // Throws runtime_error when no pseudo-terminal, slave path, held descriptor or wake pipe can
    // be had. The thread starts last, once every descriptor exists.
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error(std::string("SimInstrument: no pseudo-terminal: ") + std::strerror(errno));
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0)
        throw std::runtime_error("SimInstrument: ptsname failed");
    slavePath = name;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Keeping one descriptor of the device open spares the master the hang-up
    // between two opens by the program. It is never read.
    slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveHold < 0 || ::pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error("SimInstrument: cannot open its device");
    // The first answer is then held back only by its own delay.
    lastAnswerAt = Clock::now();
    thread = std::thread([this] { run(); });
}

SimInstrument::~SimInstrument()
{
    // Clearing running and waking the poll makes the loop exit; the join comes before the
    // descriptors it uses are closed.
    running = false;
    wake();
    if (thread.joinable())
        thread.join();
    for (int fd : {master, slaveHold, wakePipe[0], wakePipe[1]})
        if (fd >= 0)
            ::close(fd);
}

SimState SimInstrument::snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return state;
}

void SimInstrument::setModel(Model model)
{
    std::lock_guard<std::mutex> lock(mutex);
    state.model = model;
}

void SimInstrument::setHardwareValue(const std::string& name, const std::string& value)
{
    // The position of name in HardwareNames() indexes state.hardware. An unknown name throws
    // invalid_argument before any lock is taken.
    const auto& names = HardwareNames();
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        throw std::invalid_argument("SimInstrument: no hardware value " + name);
    std::lock_guard<std::mutex> lock(mutex);
    state.hardware[std::size_t(it - names.begin())] = value;
}

std::string SimInstrument::hardwareValue(const std::string& name) const
{
    const auto& names = HardwareNames();
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        throw std::invalid_argument("SimInstrument: no hardware value " + name);
    std::lock_guard<std::mutex> lock(mutex);
    return state.hardware[std::size_t(it - names.begin())];
}

void SimInstrument::setSlot(int index, std::optional<std::vector<std::string>> values)
{
    std::lock_guard<std::mutex> lock(mutex);
    // An index outside acqSlots throws through at().
    state.acqSlots.at(std::size_t(index)) = std::move(values);
}

void SimInstrument::setTimePrograms(std::vector<std::string> programs)
{
    std::lock_guard<std::mutex> lock(mutex);
    state.timePrograms = std::move(programs);
}

void SimInstrument::addRule(const SimRule& rule)
{
    std::lock_guard<std::mutex> lock(mutex);
    rules.push_back(rule);
}

void SimInstrument::clearRules()
{
    std::lock_guard<std::mutex> lock(mutex);
    rules.clear();
}

void SimInstrument::setPace(int ms)
{
    // A negative pace counts as 0.
    paceMs = std::max(0, ms);
}

void SimInstrument::addHandler(std::shared_ptr<SimCommandHandler> handler)
{
    std::lock_guard<std::mutex> lock(mutex);
    handlers.push_back(std::move(handler));
}

void SimInstrument::sendUnasked(const std::string& bytes, int delayMs)
{
    // This takes only outMutex, which is why a handler running with mutex held may call it. The
    // bytes are placed by time alone, not behind lastAnswerAt as answers are.
    enqueue(Clock::now() + std::chrono::milliseconds(delayMs), bytes);
}

void SimInstrument::startPeriodic(Periodic& p, const std::string& bytes, int periodMs)
{
    {
        std::lock_guard<std::mutex> lock(outMutex);
        p.bytes = bytes;
        p.periodMs = std::max(1, periodMs);
        // next at now makes the first copy due on the worker's next turn, and the wake makes the
        // poll recompute its timeout.
        p.next = Clock::now();
    }
    wake();
}

void SimInstrument::startTalker(const std::string& line, int periodMs)
{
    startPeriodic(talker, line, periodMs);
}

void SimInstrument::stopTalker()
{
    std::lock_guard<std::mutex> lock(outMutex);
    talker.periodMs = 0;
}

void SimInstrument::startNulNoise(int periodMs)
{
    // NUL noise and babbling share lineFault, so starting one replaces the other.
    startPeriodic(lineFault, std::string(1, '\0'), periodMs);
}

void SimInstrument::startBabbling(int periodMs)
{
    startPeriodic(lineFault, "$noise:12,34;\n", periodMs);
}

void SimInstrument::stopLineFault()
{
    std::lock_guard<std::mutex> lock(outMutex);
    lineFault.periodMs = 0;
}

std::vector<std::string> SimInstrument::commands() const
{
    // Settling first puts every line the program wrote before this call into the log. On timeout
    // the log is returned as it stands.
    settle();
    std::lock_guard<std::mutex> lock(mutex);
    return log;
}

int SimInstrument::commandCount() const
{
    settle();
    std::lock_guard<std::mutex> lock(mutex);
    return int(log.size());
}

int SimInstrument::countOf(const std::string& prefix) const
{
    settle();
    std::lock_guard<std::mutex> lock(mutex);
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return startsWith(l, prefix); }));
}

void SimInstrument::clearLog()
{
    settle();
    std::lock_guard<std::mutex> lock(mutex);
    log.clear();
}

// Each round numbers a new mark, writes it with the lock released, and waits up to 500 ms, or
// until the deadline, for takeMark to reach that number. Because marksTaken keeps the highest
// number seen, a later mark also covers one that was lost. For example, if mark 3 is flushed away
// and mark 4 is read, marksTaken is 4 and the wait ends.
bool SimInstrument::settle(int timeoutMs) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        const unsigned mark = ++marksSent;
        lock.unlock();
        // Written on the program's side of the device, the mark queues behind
        // every line the program wrote before.
        const std::string line = kMark + std::to_string(mark) + "\n";
        const bool written = ::write(slaveHold, line.data(), line.size()) == ssize_t(line.size());
        lock.lock();
        // The program flushes the device as it opens it, which may take a mark
        // with it: another one, sent later, then tells as much.
        const auto retryAt = std::min(deadline, Clock::now() + std::chrono::milliseconds(500));
        if (written && logChanged.wait_until(lock, retryAt, [&] { return marksTaken >= mark; }))
            return true;
        if (Clock::now() >= deadline)
            return false;
        // A failed write still waits before the next round, so the loop does not spin.
        if (!written)
            logChanged.wait_until(lock, retryAt);
    }
}

bool SimInstrument::waitForCommands(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex);
    // The count runs from the start of the log, not from this call, and does not settle first.
    return logChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return int(log.size()) >= n; });
}

// slaveHold refers to the same terminal the program opened, so this shows the attributes the
// program set.
bool SimInstrument::deviceIsRaw() const
{
    termios t{};
    if (::tcgetattr(slaveHold, &t) != 0)
        return false;
    return !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_oflag & OPOST)
        && !(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP)) && (t.c_cflag & CSIZE) == CS8 && !(t.c_cflag & PARENB);
}

void SimInstrument::wake()
{
    const char c = 1;
    // A failed write is ignored: a full pipe already wakes the poll.
    [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &c, 1);
}

void SimInstrument::enqueue(Clock::time_point at, const std::string& bytes)
{
    if (bytes.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(outMutex);
        outQueue.emplace(at, bytes);
    }
    wake();
}

void SimInstrument::scheduleAnswer(const std::string& answer, int delayMs, int splitPauseMs, std::size_t splitAt)
{
    if (answer.empty())
        return;
    Clock::time_point at;
    {
        // An answer never overtakes the one before it.
        std::lock_guard<std::mutex> lock(outMutex);
        // For example, if the previous answer is due in 300 ms and this one has no delay, it also
        // goes out in 300 ms, behind it.
        at = std::max(Clock::now() + std::chrono::milliseconds(delayMs), lastAnswerAt);
        if (splitPauseMs >= 0 && answer.size() > 1) {
            // The cut is splitAt, or half the answer, but never past the last byte, so both pieces
            // hold something. For "$ok;\n", splitAt 0 gives "$o" then "k;\n", and splitAt 10 gives
            // "$ok;" then "\n".
            const std::size_t cut = std::min(splitAt ? splitAt : answer.size() / 2, answer.size() - 1);
            outQueue.emplace(at, answer.substr(0, cut));
            at += std::chrono::milliseconds(splitPauseMs);
            outQueue.emplace(at, answer.substr(cut));
        } else {
            outQueue.emplace(at, answer);
        }
        // The second piece's time becomes the floor for the next answer.
        lastAnswerAt = at;
    }
    wake();
}

void SimInstrument::run()
{
    char buffer[4096];
    while (running) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(outMutex);
            auto next = Clock::time_point::max();
            if (!outQueue.empty())
                next = outQueue.begin()->first;
            for (const Periodic* p : {&talker, &lineFault})
                if (p->periodMs > 0)
                    next = std::min(next, p->next);
            if (!waiting.empty())
                next = std::min(next, waiting.front().first);
            if (next != Clock::time_point::max()) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
                // The extra millisecond keeps poll from waking just before the due time. The cap
                // of one second re-checks running at least that often. With nothing pending the
                // timeout stays -1 and only the device or wake pipe ends the wait.
                timeout = int(std::max<long long>(0, std::min<long long>(ms + 1, 1000)));
            }
        }
        // POLLOUT is asked for only while bytes wait, so a writable master does not keep waking
        // the loop.
        pollfd fds[2] = {{master, short(POLLIN | (pendingWrite.empty() ? 0 : POLLOUT)), 0}, {wakePipe[0], POLLIN, 0}};
        // A poll error other than an interrupted call ends the thread.
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            while (::read(wakePipe[0], buffer, sizeof buffer) > 0) {
            }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                inBuffer.append(buffer, std::size_t(n));
                std::size_t eol;
                while ((eol = inBuffer.find('\n')) != std::string::npos) {
                    std::string line = inBuffer.substr(0, eol);
                    inBuffer.erase(0, eol + 1);
                    const std::size_t mark = line.find(kMark);
                    // A mark can land inside a line. For example, "$TSr" + mark 5 + "ead;\n" calls
                    // takeMark("5") and puts "$TSr" back in front of "ead;\n", which then yields
                    // "$TSread;".
                    if (mark != std::string::npos) {
                        takeMark(line.substr(mark + kMark.size()));
                        // A line the program had only begun goes on after the mark.
                        inBuffer.insert(0, line, 0, mark);
                        continue;
                    }
                    handleLine(line);
                }
                // Whatever remains without a line feed past kMaxLine is discarded.
                if (inBuffer.size() > kMaxLine)
                    inBuffer.clear();
            }
        }
        // Paced lines that come due are carried out first, so answers they schedule for now go out
        // in this same turn.
        carryOutDue();
        flushDue();
    }
}

void SimInstrument::flushDue()
{
    {
        std::lock_guard<std::mutex> lock(outMutex);
        const auto now = Clock::now();
        for (Periodic* p : {&talker, &lineFault})
            if (p->periodMs > 0 && p->next <= now) {
                // While the line is backed up a turn adds nothing: the backlog
                // stays small, so a turn stays short on a loaded machine and
                // the line is fed again soon after the program reads.
                if (pendingWrite.size() < kBackedUp)
                    outQueue.emplace(now, p->bytes);
                p->next = now + std::chrono::milliseconds(p->periodMs);
            }
        while (!outQueue.empty() && outQueue.begin()->first <= now) {
            pendingWrite += outQueue.begin()->second;
            outQueue.erase(outQueue.begin());
        }
    }
    while (!pendingWrite.empty()) {
        // master is non-blocking, so a full device gives n <= 0 and the rest waits in
        // pendingWrite.
        const ssize_t n = ::write(master, pendingWrite.data(), pendingWrite.size());
        if (n <= 0)
            break; // the device's buffer is full; poll says when it drains
        pendingWrite.erase(0, std::size_t(n));
        sent += std::size_t(n);
    }
}

void SimInstrument::takeMark(const std::string& number)
{
    // strtoul stops at the "\r" that a device not yet in raw mode puts before the line feed.
    const unsigned mark = unsigned(std::strtoul(number.c_str(), nullptr, 10));
    std::lock_guard<std::mutex> lock(mutex);
    marksTaken = std::max(marksTaken, mark);
    logChanged.notify_all();
}

void SimInstrument::handleLine(const std::string& line)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A line is logged on arrival, even while pacing holds back its answer.
        log.push_back(line);
        logChanged.notify_all();
    }
    const int pace = paceMs;
    // A line is carried out at once only when none waits before it; otherwise it would overtake
    // them.
    if (pace <= 0 && waiting.empty()) {
        carryOut(line);
        return;
    }
    // Behind the line before it, even when the pace was just set to 0.
    const auto at = std::max(Clock::now(), lastCarriedAt) + std::chrono::milliseconds(pace);
    lastCarriedAt = at;
    waiting.emplace_back(at, line);
}

void SimInstrument::carryOutDue()
{
    while (!waiting.empty() && waiting.front().first <= Clock::now()) {
        const std::string line = std::move(waiting.front().second);
        waiting.pop_front();
        carryOut(line);
    }
}

void SimInstrument::carryOut(const std::string& line)
{
    std::string answer;
    int delayMs = 0;
    int splitPauseMs = -1;
    std::size_t splitAt = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const SimRule* rule = nullptr;
        // The first rule whose prefix matches and whose count is not 0 applies. A positive count
        // is used up one line at a time, and a negative count never runs out.
        for (SimRule& r : rules)
            if (r.count != 0 && startsWith(line, r.prefix)) {
                if (r.count > 0)
                    --r.count;
                rule = &r;
                break;
            }
        // A silent rule drops the line: nothing is answered.
        if (rule && rule->silent)
            return;
        // A replacement skips the handlers and the core alike.
        if (rule && rule->replacement) {
            answer = *rule->replacement;
        } else {
            bool taken = false;
            for (const auto& h : handlers)
                if (h->handle(*this, line, state, answer)) {
                    taken = true;
                    break;
                }
            if (!taken)
                answer = coreAnswer(line, delayMs);
        }
        if (rule) {
            // The rule's delay adds to any the core asked for, such as the "$PUready;" wait.
            delayMs += rule->delayMs;
            splitPauseMs = rule->splitPauseMs;
            splitAt = rule->splitAt;
        }
    }
    // Scheduled after mutex is released, under outMutex alone.
    scheduleAnswer(answer, delayMs, splitPauseMs, splitAt);
}

// The controller's own command set. Called with the state locked.
std::string SimInstrument::coreAnswer(const std::string& line, int& extraDelayMs)
{
    static const std::string ok = "$ok;\n";
    static const std::string err = "$err;\n";
    SimState& s = state;
    std::string args;

    // Any line beginning with "$stop;" is answered, in any mode.
    if (startsWith(line, "$stop;"))
        return "$stopped;\n";
    if (line == "$SU;") {
        s.supervisor = true;
        return s.model == Model::LP ? "== ZEM6-LP == Entering Supervisor Mode ==\n" : "== ZEM6-HF == Entering Supervisor Mode ==\n";
    }
    if (line == "$USER;") {
        const bool was = s.supervisor;
        s.supervisor = false;
        // Leaving supervisor mode when not in it answers "$starterr:30;".
        return was ? "== Leaving Supervisor Mode ==\n" : "$starterr:30;\n";
    }
    if (line == "$VERSION;")
        return s.versionAnswer;
    if (line == "$POWERmonitor;")
        return s.model == Model::HF ? "$POWERmonitor:\nPBU input voltage: " + s.voltage + "\n"
                                    : "$POWERmonitor:\nB0 voltage: " + s.voltage + "\nB1 voltage: 0.00\n";
    if (line == "$TSread;")
        return "$TSread:" + s.temperature + ";\n";
    if (line == "$RTCread;")
        return "$RTCread:" + clockText(s.clockOffsetSeconds) + ";\n";
    if (line == "$PUready;") {
        // While the unit is off, OK comes only after an explicit "$POWERPUset:0;". A reboot clears
        // that flag, giving KO.
        if (!s.puPowered)
            return s.puSwitchedOff ? "$PUready:OK;\n" : "$PUready:KO;\n";
        const auto readyAt = puOnAt + std::chrono::milliseconds(s.puStartMs);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(readyAt - Clock::now()).count();
        // For example, with puStartMs 2000, asking 500 ms after power-on delays the answer 1500
        // ms, and asking later gives no delay.
        extraDelayMs = int(std::max<long long>(0, wait));
        return "$PUready:OK;\n";
    }
    if (line == "$autocheck;") {
        if (s.supervisor)
            return err;
        extraDelayMs = s.autocheckMs;
        return s.autocheckAnswer;
    }

    if (startsWith(line, "$PU:")) {
        // Relayed to the processing unit: nothing comes back while it is off.
        if (!s.puPowered)
            return std::string();
        if (line == "$PU:alive;")
            return "[PU]:$aliveack;\n";
        if (line == "$PU:ethlink,0;" || line == "$PU:ethlink,1;") {
            // "$PU:ethlink," is 12 characters, so line[12] is the digit.
            s.ethLinkUp = line[12] == '1';
            return "[PU]:$ethlink:OK;\n";
        }
        if (line == "$PU:hwinfo;") {
            const std::string total = std::to_string(s.card.totalMB), free = std::to_string(s.card.freeMB);
            return s.model == Model::HF ? "[PU]:$hwinfo," + std::string("ZEM6-PU-HF,") + total + "," + free + ",fw1.4;\n"
                                        : "[PU]:$hwinfo," + std::string("ZEM6-PU-LP,fw1.4,") + total + "," + free + ",OK;\n";
        }
        if (line == "$PU:makefs;") {
            // Formatting frees the whole card and counts one more format.
            s.card.freeMB = s.card.totalMB;
            ++s.card.formatCount;
            // Capacity and free space in MB, file system type (3: FAT32), sectors per cluster.
            return "[PU]:$makefs:OK," + std::to_string(s.card.totalMB) + "," + std::to_string(s.card.freeMB) + ",3,64;\n";
        }
        // The camera settings are taken without a word.
        if (startsWith(line, "$PU:imgparamset,") || startsWith(line, "$PU:transferfunc,"))
            return std::string();
        // Every other "$PU:" line gets the processing unit's error.
        return "[PU]:$err;\n";
    }

    // Everything below is taken in supervisor mode only.
    const bool configCommand = startsWith(line, "$HWCONF") || startsWith(line, "$ACQCONF") || startsWith(line, "$TIMEPROG")
        || startsWith(line, "$RTCset") || startsWith(line, "$POWERPUset") || line == "$SUreboot;";
    // Commands outside the configuration set get "$err;" in any mode; those inside it get "$err;"
    // outside supervisor mode.
    if (!configCommand)
        return err;
    if (!s.supervisor)
        return err;

    if (line == "$HWCONFread;")
        return "$HWCONFread:" + joinFields(s.hardware) + ";\n";
    if (argsOf(line, "$HWCONFset:", args)) {
        const auto values = splitFields(args);
        // The values fill every hardware field except storage capacity and last modification, in
        // order. Storage capacity keeps its value, and last modification is set below.
        if (values.size() != std::size_t(kHardwareCount - 2))
            return err;
        std::size_t v = 0;
        for (int i = 0; i < kHardwareCount; ++i)
            if (i != kStorageCapacityIndex && i != kLastModificationIndex)
                s.hardware[std::size_t(i)] = values[v++];
        // The stamp is taken from the simulated clock, so it follows a "$RTCset".
        s.hardware[kLastModificationIndex] = modificationStamp(s.clockOffsetSeconds);
        return ok;
    }
    int index = 0;
    if (argsOf(line, "$ACQCONFread:", args) && parseIndex(args, index)) {
        const auto& slot = s.acqSlots[std::size_t(index)];
        // An erased or never-set slot reads back "<invalid>".
        return "$ACQCONFread:" + args + "," + (slot ? joinFields(*slot) : std::string("<invalid>")) + ";\n";
    }
    if (argsOf(line, "$ACQCONFerase:", args) && parseIndex(args, index)) {
        s.acqSlots[std::size_t(index)].reset();
        return ok;
    }
    if (argsOf(line, "$ACQCONFset:", args)) {
        const std::size_t comma = args.find(',');
        // The text after the first comma must split into exactly kAcquisitionCount values; a line
        // with no comma is refused.
        const auto values = splitFields(comma == std::string::npos ? std::string() : args.substr(comma + 1));
        if (comma == std::string::npos || !parseIndex(args.substr(0, comma), index) || values.size() != std::size_t(kAcquisitionCount))
            return err;
        s.acqSlots[std::size_t(index)] = values;
        return ok;
    }
    // Up to three digits are accepted; an index past the list reads back "<invalid>".
    if (argsOf(line, "$TIMEPROGread:", args) && !args.empty() && args.size() <= 3
        && std::all_of(args.begin(), args.end(), ::isdigit)) {
        const std::size_t i = std::size_t(std::stoi(args));
        return "$TIMEPROGread:" + args + "," + (i < s.timePrograms.size() ? s.timePrograms[i] : std::string("<invalid>")) + ";\n";
    }
    if (line == "$TIMEPROGinit;") {
        s.timePrograms.clear();
        return ok;
    }
    if (argsOf(line, "$TIMEPROGadd:", args)) {
        // The program needs eight fields and room below kMaxTimePrograms, and is stored as its
        // text.
        if (splitFields(args).size() != 8 || s.timePrograms.size() >= kMaxTimePrograms)
            return err;
        s.timePrograms.push_back(args);
        return ok;
    }
    if (argsOf(line, "$RTCset:", args)) {
        long long offset = 0;
        if (!parseClock(args, offset))
            return err;
        s.clockOffsetSeconds = offset;
        return ok;
    }
    if (line == "$POWERPUset:0;" || line == "$POWERPUset:1;") {
        // "$POWERPUset:" is 12 characters, so line[12] is the digit.
        const bool on = line[12] == '1';
        // Only an off-to-on change restarts the start-up wait; repeating ":1" does not.
        if (on && !s.puPowered)
            puOnAt = Clock::now();
        s.puPowered = on;
        s.puSwitchedOff = !on;
        if (!on)
            s.ethLinkUp = false;
        return ok;
    }
    // A reboot leaves supervisor mode and powers the unit off without counting as a switch-off,
    // and it gives no answer.
    if (line == "$SUreboot;") {
        s.supervisor = false;
        s.puPowered = false;
        s.puSwitchedOff = false;
        s.ethLinkUp = false;
        ++s.rebootCount;
        return std::string();
    }
    return err;
}

} // namespace sim
