/*
 * Carries out the instrument's serial commands, each exchange under an InstrumentLock taken before
 * anything is sent or cleared, so a refused call changes nothing. ConnectSensor drives
 * identification: it clears the identity, stops the instrument, enters supervisor mode and checks
 * the version. It then reads the voltage and the configuration through ParamMgt::ReadSensorConfig.
 * That function chains ReadHwConf, ReadAcqConfs and ReadTimetable, then emits SensorModeUpdated.
 * Operator actions ask refusal() for a reason not to start, and ask() purges stale input before
 * each command so an older reply is not read as the new one's.
 */
#include "instrument/InterfaceCamera.h"

#include "core/PelTraceMgrDispatcher.h"
#include "instrument/InstrumentEvents.h"
#include "instrument/InstrumentLock.h"
#include "instrument/ParamMgt.h"
#include "instrument/comm.h"
#include "instrument/modes.h"
#include "instrument/timetable.h"

#include <QRegularExpression>

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace InterfaceCamera {

std::string SensorSN;
std::string LightSN;
QStringList HwInfo;
QString InputVoltage;

namespace {

// Read tries for the self-check answer, far more than any other read here, which use 1 to 500.
constexpr unsigned kAutocheckTries = 100000;

void trace(int level, const std::string& text)
{
    PelTraceMgrDispatcher::Instance()->Trace(level, QStringLiteral("InterfaceCamera"), QString::fromStdString(text));
}

void traceBusy(const char* operation)
{
    trace(PelTraceMgrLevel::Warning, std::string(operation) + ": " + InstrumentLock::BusyTextStd());
}

QString trimmedText(const std::string& answer)
{
    return QString::fromUtf8(answer.data(), int(answer.size())).trimmed();
}

void pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Drops stale input, sends the command, optionally pauses, reads one answer.
std::string ask(const char* command, unsigned tries, int pauseMs = 0)
{
    purge_comm(false);
    send_message("%s", command);
    if (pauseMs > 0)
        pause_ms(pauseMs);
    return read_answer(tries);
}

// Why an operator action cannot start: the busy text without the lock, the
// closed-port text without a port; empty when it may go on.
std::string refusal(const InstrumentLock& lock)
{
    // The lock is checked before the port, so a busy instrument is reported as busy even when its
    // port is also closed.
    if (!lock)
        return InstrumentLock::BusyTextStd();
    if (!is_comm_open())
        return "Comm not initialized";
    return std::string();
}

// The version answer must begin with "$VERSION" and carry "2021" right after
// its first ",".
bool versionAccepted(const std::string& answer)
{
    // compare with position 0 never throws; an answer shorter than eight characters simply fails
    // to match.
    if (answer.compare(0, 8, "$VERSION") != 0) {
        trace(PelTraceMgrLevel::Error, fmt::format("Invalid Version Answer {}, perhaps you are using a firmware older "
                                                   "than 2021 and need DIZOVO 1",
                                           answer));
        return false;
    }
    const std::size_t comma = answer.find(',');
    if (comma == std::string::npos) {
        trace(PelTraceMgrLevel::Error, fmt::format("Invalid Version Answer, missing , {}", answer));
        return false;
    }
    // comma lies inside the answer, so comma + 1 is at most its size and compare cannot throw;
    // fewer than four characters after the comma fail the match.
    if (answer.compare(comma + 1, 4, "2021") != 0) {
        // The prefix matched, so the answer has at least eight characters and substr(8) is in
        // range.
        trace(PelTraceMgrLevel::Error, fmt::format("Incompatible DIZOVO version for firmware {}", answer.substr(8)));
        return false;
    }
    return true;
}

} // namespace

void ClearSensorInfo()
{
    SensorSN.clear();
    LightSN.clear();
    HwInfo.clear();
}

bool ConnectSensor()
{
    InstrumentLock lock;
    if (!lock) {
        traceBusy("ConnectSensor");
        return false;
    }
    ClearSensorInfo();
    if (!is_comm_open())
        return true;

    // The first stop goes with an extra ';' and 50 ms before a plain one; the answer read next
    // only shows the line is alive.
    send_message("$stop;;");
    pause_ms(50);
    send_message("$stop;");
    if (read_answer(5).empty()) {
        trace(PelTraceMgrLevel::Warning, fmt::format("No answer from the instrument on {}", comm_port_name));
        // Failures return true: the identity stays empty, which is how callers see no instrument.
        return true;
    }
    // After a purge, a second stop must be answered too, so the answer above cannot have been
    // input left from before.
    purge_comm(false);
    send_message("$stop;");
    if (read_answer(5).empty()) {
        trace(PelTraceMgrLevel::Warning, fmt::format("No answer from the instrument on {}", comm_port_name));
        return true;
    }
    if (su_mode(true) == SU_FAILED) {
        trace(PelTraceMgrLevel::Error, "The instrument refused supervisor mode");
        return true;
    }
    send_message("$VERSION;");
    if (!versionAccepted(read_answer(5)))
        return true;

    // ReadPowerMonitor and ReadSensorConfig lock again on this thread, which the reentrant lock
    // allows.
    InputVoltage = ReadPowerMonitor();
    ParamMgt::ReadSensorConfig();
    // A hardware set that was not read whole names no instrument: identifying
    // it by a "Missing parameter" text would unload the operator's project as
    // another instrument's.
    if (ParamMgt::SensorHwConf.empty()) {
        trace(PelTraceMgrLevel::Error, "Hardware configuration not read, the instrument is not identified");
        return true;
    }
    SensorSN = GetParamAsText(&ParamMgt::SensorHwConf, "Camera_ref");
    LightSN = GetParamAsText(&ParamMgt::SensorHwConf, "Light_ref");

    // This failure is only traced: the serial numbers are already set, so the instrument stays
    // identified.
    if (pu_power(true) == SU_FAILED || !pu_ethlink(true))
        trace(PelTraceMgrLevel::Error, "PU Setup failed ");

    send_message("$PU:hwinfo;");
    const std::string info = read_answer(5);
    // Index 13 onwards; an answer of exactly 13 characters gives a list of one empty string, and a
    // shorter one leaves HwInfo empty.
    if (info.size() >= 13) {
        const std::string items = info.substr(13, 999);
        HwInfo = QString::fromUtf8(items.data(), int(items.size())).split(QLatin1Char(','));
    }
    return true;
}

bool SetupPU()
{
    InstrumentLock lock;
    if (!lock) {
        traceBusy("SetupPU");
        return false;
    }
    // The supervisor mode result is ignored; only power and link decide the return value.
    su_mode(true);
    if (pu_power(true) != SU_FAILED && pu_ethlink(true))
        return true;
    trace(PelTraceMgrLevel::Error, "PU Setup failed ");
    return false;
}

QString ReadTemperature()
{
    QString result = QStringLiteral("?");
    InstrumentLock lock;
    if (!lock)
        return result;
    // Digits on either side of the point are optional, and ';' must follow; anything else leaves
    // "?".
    static const QRegularExpression pattern(QStringLiteral("TSread:(\\d*\\.\\d*);"));
    const QRegularExpressionMatch m = pattern.match(trimmedText(ask("$TSread;", 100)));
    if (m.hasMatch())
        result = m.captured(1);
    return result;
}

QString ReadPowerMonitor()
{
    QString result = QStringLiteral("?");
    InstrumentLock lock;
    if (!lock)
        return result;
    const std::string answer = ask("$POWERmonitor;", 5, 500);
    // "HF" units report "PBU input voltage:"; every other model is searched for "B0 voltage:".
    const std::string label = sensor_model == "HF" ? "PBU input voltage:" : "B0 voltage:";
    const std::size_t at = answer.find(label);
    if (at == std::string::npos)
        return result;
    const std::size_t start = at + label.size();
    const std::size_t end = answer.find('\n', start);
    // The value runs to the next line end, or to the end of the answer when none follows.
    const QString value = trimmedText(answer.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // Values of one or two characters are not taken, and "?" is returned.
    if (value.size() > 2)
        result = value;
    return result;
}

bool SetImageParams(int blackLevel, int gain, double exposure)
{
    InstrumentLock lock;
    if (!lock)
        return false;
    // No answer is read, so true means only that the command went out.
    return send_message("$PU:imgparamset,%d,%d,%.2f;", blackLevel, gain, exposure);
}

std::string Reboot()
{
    InstrumentLock lock;
    if (const std::string refused = refusal(lock); !refused.empty())
        return refused;
    purge_comm(false);
    if (su_mode(true) == SU_FAILED)
        return "Error";
    su_reboot();
    trace(PelTraceMgrLevel::Information, "Reboot initiated");
    return "OK";
}

std::string FormatSDCard()
{
    InstrumentLock lock;
    if (!lock)
        return InstrumentLock::BusyTextStd();
    // SetupPU's result is not checked; the format command is sent either way.
    SetupPU();
    const std::string answer = ask("$PU:makefs;", 500);
    if (answer.find("makefs:OK") != std::string::npos)
        return "formatting Done";
    return "Error " + answer;
}

std::string AutoCheck()
{
    InstrumentLock lock;
    if (const std::string refused = refusal(lock); !refused.empty())
        return refused;
    purge_comm(false);
    // The self-check runs in user mode.
    send_message("$USER;");
    // Two sends, one read; the ask() below purges whatever else came back.
    send_message("$USER;");
    if (read_answer(5).empty())
        return "Comm Error";
    // Trimmed, so the known answers below match without their line end.
    const std::string result = trimmedText(ask("$autocheck;", kAutocheckTries)).toStdString();
    trace(PelTraceMgrLevel::Information, fmt::format("AutoCheck result={}", result));
    // Supervisor mode is restored before the answer is matched, whatever the answer is.
    su_mode(true);

    static const struct {
        const char* answer;
        const char* text;
    } known[] = {
        {"$autocheckpassed;", "OK"},
        {"$starterr:49;", "Error 49 : Mezzanine board verification failed"},
        {"$starterr:59;", "Error 59 : Flash verification failed"},
        {"$starterr:69;", "Error 69 : Pressure sensor verification failed"},
        {"$starterr:79;", "Error 79 : Temperature sensor verification failed"},
    };
    // Exact matches only; any other answer is shown after "Error : ".
    for (const auto& k : known)
        if (result == k.answer)
            return k.text;
    return "Error : " + result;
}

std::string ReadRTC()
{
    InstrumentLock lock;
    if (const std::string refused = refusal(lock); !refused.empty())
        return refused;
    purge_comm(false);
    su_mode(true);
    send_message("$RTCread;");
    const std::string result = trimmedText(read_answer(100)).toStdString();
    trace(PelTraceMgrLevel::Information, fmt::format("RTCRead result={}", result));
    return result;
}

std::string SetRTC()
{
    InstrumentLock lock;
    if (const std::string refused = refusal(lock); !refused.empty())
        return refused;
    purge_comm(false);
    su_mode(true);

    // UTC, not local time: POSIX gmtime_r splits the time, tm_year counts from 1900 and tm_mon
    // from 0, hence the corrections.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const int year = utc.tm_year + 1900, month = utc.tm_mon + 1;
    // Sent as $RTCset:YYYYMMDD,hhmmss; with every field zero-padded.
    send_message("$RTCset:%04d%02d%02d,%02d%02d%02d;", year, month, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    const std::string answer = read_answer(100);
    // Only the exact "$ok;\n" counts; any other answer, even with another line end, is an error.
    if (answer != "$ok;\n") {
        trace(PelTraceMgrLevel::Information, fmt::format("RTCset result={}", answer));
        return "Error :" + answer;
    }
    // The OK text carries the time that was sent, as YYYY-MM-DD hh:mm:ss.
    return fmt::format("OK{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", year, month, utc.tm_mday, utc.tm_hour, utc.tm_min,
        utc.tm_sec);
}

void ReadHwConf(param_list_t& list)
{
    InstrumentLock lock;
    if (!lock)
        return;
    // Cleared before the read, so every failure below leaves `list` empty.
    clear_params(&list);
    send_message("$HWCONFread;");
    const std::string answer = read_answer(1);
    // An empty answer, or one not starting with '$', returns before init_hwconf_params fills the
    // list.
    if (answer.empty() || answer[0] != '$')
        return;
    init_hwconf_params(&list);
    // Every value must come; a partial set is no set.
    if (get_params_from_string(answer, "$HWCONFread:", &list) != int(list.size()) - 1)
        clear_params(&list);
}

void ReadAcqConfs()
{
    InstrumentLock lock;
    if (!lock)
        return;
    // Every slot is reset first; a slot answered with "<invalid>" is skipped and stays free.
    ParamMgt::ResetAcqConfSlots(&ParamMgt::SensorAcqConf);
    for (std::size_t i = 0; i < ParamMgt::kAcqSlotCount; ++i) {
        send_message("$ACQCONFread:%d;", int(i));
        const std::string answer = read_answer(1);
        if (answer.find("<invalid>") != std::string::npos)
            continue;
        param_list_t& slot = ParamMgt::SensorAcqConf[i];
        init_acqconf_params(&slot);
        // The expected prefix names the slot, as "$ACQCONFread:3," for slot 3; a short count
        // clears that slot alone.
        if (get_params_from_string(answer, fmt::format("$ACQCONFread:{},", i), &slot) != int(slot.size()) - 1)
            clear_params(&slot);
    }
}

} // namespace InterfaceCamera

void ParamMgt::ReadSensorConfig()
{
    InstrumentLock lock;
    if (!lock)
        return;
    // Both sets are emptied first, so a failed read leaves nothing of the previous configuration.
    clear_params(&SensorHwConf);
    ResetAcqConfSlots(&SensorAcqConf);
    InterfaceCamera::ReadHwConf(SensorHwConf);
    InterfaceCamera::ReadAcqConfs();
    InterfaceCamera::ReadTimetable();
    // Emitted after the reads whether they succeeded or not, in the reading thread; listeners then
    // find each set full or empty.
    emit InstrumentEvents::Instance()->SensorModeUpdated();
}
