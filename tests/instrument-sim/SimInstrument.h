#pragma once

#include "SimCommandHandler.h"
#include "SimRule.h"
#include "SimState.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// The simulated instrument's controller on a pseudo-terminal. The program
// opens devicePath() with its own serial code (init_comm, or the operator's
// "serialport" setting) and talks to it as to the real line. Its own thread
// answers every command line as the instrument would, from SimState, through
// the test's fault script (SimRule), and records every line it receives.
class SimInstrument {
public:
    explicit SimInstrument(Model model = Model::LP);
    ~SimInstrument();
    SimInstrument(const SimInstrument&) = delete;
    SimInstrument& operator=(const SimInstrument&) = delete;

    // The pseudo-terminal's device, e.g. "/dev/pts/7".
    std::string devicePath() const { return slavePath; }

    // State, under the simulator's lock.
    template <class F>
    auto withState(F&& f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return f(state);
    }
    SimState snapshot() const;
    void setModel(Model model);
    void setHardwareValue(const std::string& name, const std::string& value);
    std::string hardwareValue(const std::string& name) const;
    void setSlot(int index, std::optional<std::vector<std::string>> values);
    void setTimePrograms(std::vector<std::string> programs);

    // Fault script.
    void addRule(const SimRule& rule);
    // Lines waiting for a paced controller stay.
    void clearRules();
    // A controller that takes its commands one at a time, `ms` each (0: at
    // once). Unlike SimRule::delay, which makes an answer late while its
    // command takes effect at once, a pace queues the commands: each is
    // logged as it arrives but carried out (state, handlers, answer) only
    // once the controller reaches it, so a command sent behind a pile of
    // resent ones takes effect late.
    void setPace(int ms);
    // Sends bytes that nobody asked for, `delayMs` from now.
    void sendUnasked(const std::string& bytes, int delayMs = 0);
    // Sends `line` every `periodMs` until stopTalker.
    void startTalker(const std::string& line, int periodMs);
    void stopTalker();

    // Faults of the line itself, whatever is asked, until stopLineFault: a NUL
    // byte every `periodMs` (a disturbed line), or an instrument that never
    // stops talking ("$noise:12,34;\n" every `periodMs`: never 100 ms quiet).
    // Either may run beside a talker.
    void startNulNoise(int periodMs = 2);
    void startBabbling(int periodMs = 20);
    void stopLineFault();

    // Extension point for commands the core does not answer.
    void addHandler(std::shared_ptr<SimCommandHandler> handler);

    // Log of every command line received (without its line feed). The log
    // readers first settle: a line the program wrote before the call is in it.
    std::vector<std::string> commands() const;
    int commandCount() const;
    int countOf(const std::string& prefix) const;
    // Forgets every line written to the device before the call, including
    // lines still on their way through the device (see settle).
    void clearLog();
    // Waits (bounded) until at least `n` lines have arrived since the last clearLog.
    bool waitForCommands(int n, int timeoutMs) const;
    // Waits (bounded) until the simulator has taken every line written to the
    // device before the call: a mark sent behind them through the device
    // comes out after them. False on time-out.
    bool settle(int timeoutMs = 10000) const;

    // Bytes written to the line so far (answers and unasked bytes).
    std::size_t bytesSent() const { return sent; }

    // Whether the device is in raw mode (no echo, no line editing, no output
    // processing), as the program must leave it.
    bool deviceIsRaw() const;

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void handleLine(const std::string& line);
    void carryOut(const std::string& line);
    void carryOutDue();
    void takeMark(const std::string& number);
    std::string coreAnswer(const std::string& line, int& extraDelayMs);
    void scheduleAnswer(const std::string& answer, int delayMs, int splitPauseMs, std::size_t splitAt);
    void enqueue(Clock::time_point at, const std::string& bytes);
    void wake();
    void flushDue();

    int master = -1;
    int slaveHold = -1;
    int wakePipe[2] = {-1, -1};
    std::string slavePath;

    mutable std::mutex mutex; // state, rules, handlers, log
    mutable std::condition_variable logChanged;
    SimState state;
    std::vector<SimRule> rules;
    std::vector<std::shared_ptr<SimCommandHandler>> handlers;
    std::vector<std::string> log;
    Clock::time_point puOnAt;
    // Marks sent by settle, and the last one the simulator has taken.
    mutable unsigned marksSent = 0;
    unsigned marksTaken = 0;

    // Bytes sent every periodMs (0 = stopped).
    struct Periodic {
        std::string bytes;
        int periodMs = 0;
        Clock::time_point next;
    };
    void startPeriodic(Periodic& p, const std::string& bytes, int periodMs);

    std::mutex outMutex; // output queue, talker and line fault
    std::multimap<Clock::time_point, std::string> outQueue;
    Clock::time_point lastAnswerAt;
    Periodic talker;
    Periodic lineFault;

    std::atomic<int> paceMs{0};
    // Lines logged but not yet carried out, with the moment each will be
    // (sim thread only), and that of the last one queued.
    std::deque<std::pair<Clock::time_point, std::string>> waiting;
    Clock::time_point lastCarriedAt;

    std::atomic<std::size_t> sent{0};
    std::string pendingWrite; // sim thread only
    std::string inBuffer; // sim thread only
    std::atomic<bool> running{true};
    std::thread thread;
};

} // namespace sim
