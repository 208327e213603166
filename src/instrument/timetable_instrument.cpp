/*
 * Exchanges the timetable with the instrument over the command channel. Both functions hold an
 * InstrumentLock for the whole exchange and call su_mode(true) before their first command.
 * program_timetable checks the size and every name before taking the lock. It then sends an init
 * command and one add command per program, and each must be answered "$ok;\n". ReadTimetable
 * requests indices 0, 1 and so on, and parses each answer in the instrument form with that index
 * in its prefix.
 */
#include "instrument/timetable.h"

#include "core/PelTraceMgrChannel.h"
#include "instrument/InstrumentLock.h"
#include "instrument/ParamMgt.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "instrument/params.h"

#include <fmt/format.h>

#include <cstring>
#include <stdexcept>

namespace {

// One-try reads before a missing answer counts as a wrong one (about 5 s;
// the instrument answers these commands at once).
constexpr int kAnswerReads = 50;

} // namespace

void program_timetable(const timetable_t* timetable)
{
    // Checked before the lock is taken, so an overlong list never touches the instrument.
    if (timetable->size() > kMaxTimePrograms)
        throw std::runtime_error(fmt::format("The time program has {} entries; the instrument accepts at most {}. "
                                             "Nothing was sent.",
                                             timetable->size(), kMaxTimePrograms));
    // All names are checked before anything is sent, so one bad name stops the whole transfer.
    for (const time_program_t& p : *timetable) {
        const std::string name(p.acq_conf, strnlen(p.acq_conf, sizeof p.acq_conf));
        if (name.empty() || !param_string_allowed(name))
            throw std::runtime_error(fmt::format("Invalid acquisition configuration name \"{}\" in the time program "
                                                 "(empty, or holding ',' ';' or a control character). Nothing was "
                                                 "sent.",
                                                 name));
    }
    InstrumentLock lock;
    if (!lock)
        throw std::runtime_error(InstrumentLock::BusyTextStd());

    su_mode(true);
    send_message("$TIMEPROGinit;");
    if (first_answer(kAnswerReads) != "$ok;\n")
        throw std::runtime_error("Unable to initiate Timetable programming. Failed !");
    for (const time_program_t& p : *timetable) {
        // The instrument form ends without ";", which is added here, for example
        // "$TIMEPROGadd:*,3,*,2,8,1,A,30;".
        send_message("%s;", write_time_program_to_string("$TIMEPROGadd:", &p).c_str());
        if (first_answer(kAnswerReads) != "$ok;\n")
            throw std::runtime_error("An error occurred while programming the Timetable. Failed !");
    }
}

void InterfaceCamera::ReadTimetable()
{
    InstrumentLock lock;
    if (!lock) {
        PelTraceMgrChannel::Default()->Trace("InterfaceCamera", PelTraceMgrLevel::Warning, "ReadTimetable: %s",
                                             InstrumentLock::BusyTextStd().c_str());
        return;
    }
    // Cleared only once the lock is held, so a busy instrument leaves the previous list unchanged.
    ParamMgt::SensorTimetable.clear();
    su_mode(true);
    for (std::size_t i = 0; i < kMaxTimePrograms; ++i) {
        // A late answer to an earlier command must not be taken for this one.
        purge_comm(false);
        send_message("$TIMEPROGread:%zu;", i);
        const std::string answer = first_answer(kAnswerReads);
        time_program_t program;
        // The prefix carries the index, so for i = 3 the answer must begin "$TIMEPROGread:3,". An
        // answer for another index ends the loop.
        if (!get_time_program_from_string(answer, fmt::format("$TIMEPROGread:{},", i), &program))
            break;
        ParamMgt::SensorTimetable.push_back(program);
    }
}
