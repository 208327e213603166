#include "instrument/modes.h"

#include "instrument/EthOwedAnswers.h"
#include "instrument/InstrumentLock.h"
#include "instrument/comm.h"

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
            if (answer == kBannerLP) {
                sensor_model = "LP";
                return SU_SUPERVISOR_LP;
            }
            if (answer == kBannerHF) {
                sensor_model = "HF";
                return SU_SUPERVISOR_HF;
            }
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
    const int mode = su_mode(true);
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

bool pu_restart()
{
    InstrumentLock lock;
    if (!lock)
        return false;
    return pu_power(false) != SU_FAILED && pu_power(true) != SU_FAILED && pu_ethlink(true);
}
