// The shell's mode, clock and data commands: su, user, pu, pt, reboot,
// clear, datareq, rtcsync.
#include "console/shell_handlers.h"

#include "console/ShellInstrument.h"
#include "console/shell_support.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "instrument/term.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Error text shared by the handlers that need supervisor mode, with %s taking the handler's name;
// USER_function prints its own text with "USER" in place of "SU".
const char* const kSuFailed = "\n[ERROR]: (%s) Unable to put KALMIRA into SU mode !\n"
                              "Maybe the system is not idle (busy/sleeping/ongoing acquisition ?) !\n";

// Purge, then supervisor mode; false with the common error line.
bool enterSupervisor(const char* handler)
{
    // The link is purged before asking for the mode, as USER_function and
    // shell_start_processing_unit also do before su_mode.
    purge_comm(false);
    if (su_mode(true))
        return true;
    term_print(kSuFailed, handler);
    return false;
}

// The computer's local time now.
std::tm localNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's zeroed tm rather than a shared static one, so each call gets
    // its own copy.
    localtime_r(&t, &tm);
    return tm;
}

// The clock text of an "$RTCread:" answer (at most 15 characters); false,
// with an error line, when the answer holds none.
bool instrumentTime(const std::string& answer, std::string& time)
{
    static const std::string marker = "$RTCread:";
    const std::size_t at = answer.find(marker);
    if (at == std::string::npos) {
        term_print("\n[ERROR]: (rtcsync_function) Unexpected answer from KALMIRA to '$RTCread' command : %s\n",
                   answer.c_str());
        return false;
    }
    // The 15 characters fit the "YYYYMMDD,hhmmss" text that rtcsync builds for the host (8 + 1 +
    // 6). A shorter tail gives only what is left, and substr cannot throw here because the marker
    // was found inside the answer.
    time = answer.substr(at + marker.size(), 15);
    return true;
}

} // namespace

bool SU_function(std::vector<std::string>& args)
{
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[SU]: su command help", "\n\tDescription : Put KALMIRA into Super-User mode",
                           "\n\tUsage :", "\n\t\tsu - Put KALMIRA into Super-User mode", "\n"});
        return true;
    }
    ShellInstrument instrument("SU_function");
    // The instrument's truth value is tested first, so supervisor mode is asked for only when the
    // instrument object reports itself usable.
    return instrument && enterSupervisor("SU_function");
}

bool USER_function(std::vector<std::string>& args)
{
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[USER]: user command help", "\n\tDescription : Switch KALMIRA back to User mode",
                           "\n\tUsage :", "\n\t\tuser - Put KALMIRA into User mode", "\n"});
        return true;
    }
    ShellInstrument instrument("USER_function");
    if (!instrument)
        return false;
    purge_comm(false);
    if (su_mode(false))
        return true;
    term_print("\n[ERROR]: (%s) Unable to put KALMIRA into USER mode !\n"
               "Maybe the system is not idle (busy/sleeping/ongoing acquisition ?) !\n",
               "USER_function");
    return false;
}

bool PU_function(std::vector<std::string>& args)
{
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[PU]: pu command help", "\n\tDescription : Power on/off the processing unit",
                           "\n\tUsages :",
                           "\n\t\tpu on / pu 1 - Powers on the processing unit, and verify if it's responding",
                           "\n\t\tpu off / pu 0 - Powers off the processing unit", "\n"});
        return true;
    }
    // Without a word the text is empty, which fails the check below and prints the bad-parameters
    // error.
    const std::string word = args.empty() ? std::string() : args[0];
    const bool on = word == "on" || word == "1";
    // Only "on", "1", "off" and "0" are accepted, matched exactly, so "ON" or "2" is refused
    // before the instrument is touched.
    if (!on && word != "off" && word != "0") {
        term_print("\n[ERROR]: (%s) Bad parameters !\n", "PU_function");
        return false;
    }
    ShellInstrument instrument("PU_function");
    if (!instrument || !enterSupervisor("PU_function"))
        return false;
    // Powering needs supervisor mode, so the order instrument, supervisor, then power must stay.
    if (pu_power(on))
        return true;
    term_print("\n[ERROR]: (%s) Unable to power Processing Unit %s !\n", "PU_function", on ? "on" : "off");
    return false;
}

bool pt_function(std::vector<std::string>& args)
{
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[PT]: pt command help", "\n\tDescription : Send a 'pt' message to KALMIRA",
                           "\n\tUsages :", "\n\t\tpt - Sends a 'pt' message with actual time and a pressure of zero",
                           "\n\t\tpt <pressure> - Sends a 'pt' message with actual time and a pressure of <pressure> mH2O",
                           "\n"});
        return true;
    }
    // The word's leading number; "nan" or "inf" would reach the instrument as such.
    float pressure = args.empty() ? 0.0f : std::strtof(args[0].c_str(), nullptr);
    // strtof also returns an infinity on overflow, such as for "1e50", so that is zeroed too; a
    // word that starts with no number, such as "abc", already gives 0.
    if (!std::isfinite(pressure))
        pressure = 0.0f;
    ShellInstrument instrument("pt_function");
    if (!instrument)
        return false;
    const std::tm now = localNow();
    char line[128];
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. A pressure of 3.5 gives
    // "$pt:3.50," followed by the date and the time.
    std::snprintf(line, sizeof line, "$pt:%.2f,%04d%02d%02d,%02d%02d%02d;", double(pressure), now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    term_print("\n[PT]: sending %s\n", line);
    // Passing the line through "%s" keeps any percent sign in it from being read as a format.
    send_message("%s", line);
    return true;
}

bool reboot_function(std::vector<std::string>& args)
{
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[REBOOT]: reboot command help", "\n\tDescription : Reboot KALMIRA software",
                           "\n\tUsage :", "\n\t\treboot - Invoke a software reboot on KALMIRA", "\n\tNotes :",
                           "\n\t\tSupervision Unit is rebooted (and hence returns to User mode), Processing Unit is powered off",
                           "\n"});
        return true;
    }
    ShellInstrument instrument("reboot_function");
    if (!instrument || !enterSupervisor("reboot_function"))
        return false;
    // The result of su_reboot is not checked, so the command reports success once the request is
    // sent.
    su_reboot();
    return true;
}

bool clear_function(std::vector<std::string>& args)
{
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[CLEAR]: clear command help", "\n\tDescription : Clear this terminal", "\n\tUsage :",
                           "\n\t\tclear - Completely clears this terminal window, scrolling buffers included", "\n"});
        return true;
    }
    // Needs no instrument, so it works while disconnected.
    term_clear();
    return true;
}

bool datareq_function(std::vector<std::string>& args)
{
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[DATAREQ]: datareq command help",
                           "\n\tDescription : Display synthetic data from last KALMIRA acquisition", "\n\tUsage :",
                           "\n\t\tdatareq - Ask KALMIRA to transmit the synthetic data file contents from its last acquisition, if it exists",
                           "\n\tNotes :", "\n\t\tThe end of a successful transmission is signaled with a '$eof;' message",
                           "\n"});
        return true;
    }
    static const std::string marker = "[PU]:$datareq:";
    // Bounds the wait for the first status line at 20 reads of one unit each; unrelated lines read
    // meanwhile are dropped.
    constexpr int kStatusReads = 20;

    ShellInstrument instrument("datareq_function");
    if (!instrument)
        return false;
    // false leaves the Ethernet link alone; only supervisor mode and power are required for the
    // data request.
    if (!shell_start_processing_unit("[DATAREQ]", false))
        return false;
    term_print("\n[DATAREQ]: Sending Data Request...");
    send_message("$PU:datareq;");

    std::string answer;
    std::size_t at = std::string::npos;
    // Stops at the first answer holding the marker or after kStatusReads reads, whichever comes
    // first.
    for (int read = 0; read < kStatusReads && at == std::string::npos; ++read) {
        answer = read_answer(1);
        at = answer.find(marker);
    }
    if (at == std::string::npos) {
        term_print("Timeout.\n");
        return false;
    }
    // The whole tail after the marker must be exactly "FAILED;\n", newline included; any other
    // tail counts as the start of a transfer.
    if (answer.compare(at + marker.size(), std::string::npos, "FAILED;\n") == 0) {
        term_print("Failed. Maybe KALMIRA last acquisition did not create a synthetic data file.\n");
        return false;
    }
    term_print("Done !\n\n");

    // Each request fetches one more line. The loop ends when a status line comes back or when a
    // read returns nothing.
    for (;;) {
        send_message("$PU:datareq;");
        answer = read_answer(1);
        at = answer.find(marker);
        if (at != std::string::npos)
            break;
        if (answer.empty()) {
            term_print("\n[DATAREQ]: Timeout Stop. End of the synthetic data file was not reached. Failed !\n");
            return false;
        }
        // Each data line comes as "[PU]:" and the line.
        term_print("%s", answer.size() > 5 ? answer.c_str() + 5 : "");
    }
    // Only an exact "ERROR;\n" tail is a read error; any other status line is treated as the end
    // of the file.
    if (answer.compare(at + marker.size(), std::string::npos, "ERROR;\n") == 0) {
        term_print("\n[DATAREQ]: Reading error Stop. End of the synthetic data file was not reached. Failed !\n");
        return false;
    }
    // The end marker is printed here, not taken from the instrument's answer.
    term_print("$eof;\n");
    return true;
}

bool rtcsync_function(std::vector<std::string>& args)
{
    if (shell_wants_help(args)) {
        shell_print_lines({"\n[RTCSYNC]: rtcsync command help",
                           "\n\tDescription : Synchronize KALMIRA clock with this system time", "\n\tUsage :",
                           "\n\t\trtcsync - Updates KALMIRA RTC with this system time", "\n\tNotes :",
                           "\n\t\tKALMIRA date/time before and after the operation are displayed for verification",
                           "\n"});
        return true;
    }
    static const char* const fn = "rtcsync_function";
    ShellInstrument instrument(fn);
    if (!instrument || !enterSupervisor(fn))
        return false;

    send_message("$RTCread;");
    // Taken right after the read was sent: this one value is shown and set.
    const std::tm now = localNow();
    char host[32];
    std::snprintf(host, sizeof host, "%04d%02d%02d,%02d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                  now.tm_hour, now.tm_min, now.tm_sec);
    std::string answer = shell_wait_answer(fn, "$RTCread");
    std::string time;
    // An empty answer was already reported by shell_wait_answer, and instrumentTime reports a
    // missing marker, so nothing more is printed here.
    if (answer.empty() || !instrumentTime(answer, time))
        return false;
    term_print("\n[RTCSYNC]: KALMIRA time is     : %s", time.c_str());
    term_print("\n[RTCSYNC]: Host system time is : %s", host);

    // Sets the clock to the host time sampled earlier, not to the time at the moment of sending.
    send_message("$RTCset:%s;", host);
    answer = shell_wait_answer(fn, "$RTCset");
    if (answer.empty())
        return false;
    // Success requires exactly "$ok;\n"; any other reply, even one with extra text, is an error.
    if (answer != "$ok;\n") {
        term_print("\n[ERROR]: (%s) KALMIRA answered to '$RTCset' command with an error message !\n", fn);
        return false;
    }
    // Reads the clock again so the operator can compare it with the host time shown above.
    send_message("$RTCread;");
    answer = shell_wait_answer(fn, "$RTCread");
    if (answer.empty() || !instrumentTime(answer, time))
        return false;
    term_print("\n[RTCSYNC]: New KALMIRA time is : %s\n", time.c_str());
    return true;
}
