#include "instrument/modes.h"

#include "instrument/EthOwedAnswers.h"
#include "instrument/InstrumentLock.h"
#include "instrument/comm.h"

#include <algorithm>
#include <atomic>

std::string sensor_model;

namespace {

const char* const kBannerLP = "== ZEM6-LP == Entering Supervisor Mode ==\n";
const char* const kBannerHF = "== ZEM6-HF == Entering Supervisor Mode ==\n";
const char* const kLeaving = "== Leaving Supervisor Mode ==\n";
const char* const kAlreadyUser = "$starterr:30;\n";

constexpr int kModeReads = 10;
std::atomic<int> g_powerOffs { 0 };
constexpr unsigned kReadyTriesLP = 200;
constexpr unsigned kReadyTriesOther = 20000;
// An answer comes within the ten reads of a mode command (about 1 s), or not at all.
constexpr int kAnswerDueMs = kModeReads * 100;
// A line that never falls quiet is not waited for past this.
constexpr int kQuietBoundMs = 10000;

// The supervisor banner of the model: its result code (the model learnt),
// else SU_FAILED. Compared with the whole answer.
int supervisorBanner(const std::string& answer)
{
    if (answer == kBannerLP) {
        sensor_model = "LP";
        return SU_SUPERVISOR_LP;
    }
    if (answer == kBannerHF) {
        sensor_model = "HF";
        return SU_SUPERVISOR_HF;
    }
    return SU_FAILED;
}

// The answers an answer read holds: one per line, at least one.
int answersIn(const std::string& answer)
{
    return std::max(1, int(std::count(answer.begin(), answer.end(), '\n')));
}

// Supervisor mode asked for a restart, and what it leaves due on the line:
// every command resent is answered too, late.
struct ModeExchange {
    int code = SU_FAILED;
    int sent = 0;
    int lines = 0; // answer lines received
};

// Takes the late answers of a mode command's resends, which would pass for
// the next command's: until as many lines came as were still due, or no
// answer came in an answer's time (a resend the controller never heard).
void takeResentAnswers(const ModeExchange& m)
{
    int due = m.sent - m.lines;
    while (due > 0) {
        std::string answer;
        bool got = false;
        get_message(answer, &got, kAnswerDueMs / 100);
        if (!got || comm_line_cut())
            return;
        due -= answersIn(answer);
    }
}

// Supervisor mode for a restart, on a line that may be slow: each "$SU;"
// waits an answer's whole time before it is sent again, so that a slow
// controller's answers never pile up, and any left due are taken after.
ModeExchange enterSupervisorPatiently()
{
    ModeExchange m;
    for (int tries = 0; tries < 3 && m.code == SU_FAILED && !comm_line_cut(); ++tries) {
        if (send_message("$SU;"))
            ++m.sent;
        std::string answer;
        bool got = false;
        get_message(answer, &got, kAnswerDueMs / 100);
        if (!got)
            continue;
        m.lines += answersIn(answer);
        m.code = supervisorBanner(answer);
        if (m.code == SU_FAILED) {
            // Not its answer alone: let what is still due come first.
            comm_wait_quiet(kAnswerDueMs, kQuietBoundMs);
            m.lines = m.sent;
        }
    }
    takeResentAnswers(m);
    return m;
}

// The power steps after supervisor mode was asked, whose result is mode.
int powerSteps(bool on, int mode)
{
    send_message("$POWERPUset:%d;", on ? 1 : 0);
    if (first_answer(10, 0) != "$ok;\n")
        return SU_FAILED;

    send_message("$PUready;");
    if (read_answer(mode == SU_SUPERVISOR_LP ? kReadyTriesLP : kReadyTriesOther) != "$PUready:OK;\n")
        return SU_FAILED;
    // Switched off, once the controller says the switch is done: the unit
    // sends nothing it still owed, and its camera has its own settings again.
    if (!on) {
        EthOwedAnswers::Forget();
        ++g_powerOffs;
    }

    if (on) {
        send_message("$PU:alive;");
        if (first_answer(10, 200) != "[PU]:$aliveack;\n")
            return SU_FAILED;
    }
    return mode;
}

} // namespace

int su_mode(bool supervisor)
{
    InstrumentLock lock;
    if (!lock)
        return SU_FAILED;
    const char* command = supervisor ? "$SU;" : "$USER;";
    send_message("%s", command);
    std::string answer;
    bool got = false;
    for (int read = 0; read < kModeReads; ++read) {
        get_message(answer, &got, 1);
        if (!got) {
            send_message("%s", command);
            continue;
        }
        if (supervisor) {
            if (const int code = supervisorBanner(answer); code != SU_FAILED)
                return code;
        } else if (answer == kLeaving || answer == kAlreadyUser) {
            return SU_USER;
        }
    }
    return SU_FAILED;
}

int pu_power(bool on)
{
    InstrumentLock lock;
    if (!lock)
        return SU_FAILED;
    return powerSteps(on, su_mode(true));
}

bool su_reboot()
{
    InstrumentLock lock;
    // The restarted unit sends nothing it still owed.
    if (!lock || !send_message("$SUreboot;"))
        return false;
    EthOwedAnswers::Forget();
    return true;
}

bool pu_ethlink(bool on)
{
    InstrumentLock lock;
    if (!lock)
        return false;
    if (on)
        EthOwedAnswers::LearnSenderAfresh();
    send_message("$PU:ethlink,%d;", on ? 1 : 0);
    return first_answer(50, 200) == "[PU]:$ethlink:OK;\n";
}

int pu_power_off_count()
{
    return g_powerOffs;
}

UnitRestart pu_restart(bool switchOff)
{
    InstrumentLock lock;
    if (!lock)
        return switchOff ? UnitRestart::NotSwitchedOff : UnitRestart::NotStarted;
    // Answers still due on the line (a late answer of an earlier command)
    // must not pass for the restart's; nor, below, those of a mode command
    // resent while the controller was slow to answer it.
    comm_wait_quiet(kAnswerDueMs, kQuietBoundMs);
    if (switchOff && powerSteps(false, enterSupervisorPatiently().code) == SU_FAILED)
        return UnitRestart::NotSwitchedOff;
    if (powerSteps(true, enterSupervisorPatiently().code) == SU_FAILED)
        return UnitRestart::NotStarted;
    return pu_ethlink(true) ? UnitRestart::Done : UnitRestart::LinkRefused;
}
