/*
 * These are the back-end steps of the free-file dialog. They load operator-chosen hardware and
 * acquisition files into ParamMgt's WorkHwConf and WorkAcqConf, merge kept instrument values into
 * the hardware set, read and filter time program files, and send the sets with send_message and
 * expect_answer. The load and check steps report failure as a bool and a reason text, while the
 * Send steps take the instrument lock and throw std::runtime_error when it is not obtained. The
 * calls go load, then keep, then send, through the shared working sets.
 */
#include "programming/FreeUpload.h"

#include "instrument/InstrumentLock.h"
#include "instrument/InterfaceCamera.h"
#include "instrument/ParamMgt.h"
#include "instrument/ParamMgtProjectConfig.h"
#include "instrument/comm.h"
#include "programming/TimetableNames.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace FreeUpload {

namespace {
// This is passed as the try count to every expect_answer call here.
constexpr int kAnswerTries = 10;

void RequireInstrument(InstrumentLock& lock)
{
    // When the lock is not obtained, the busy text becomes the exception message.
    if (!lock)
        throw std::runtime_error(InstrumentLock::BusyTextStd());
}
}

// These two groups are copied from the instrument over the file's values unless the operator
// overrides them.
const std::vector<const char*> kSerialNumbers = { "Camera_ref", "Light_ref", "Pressure_sensor_ref" };
const std::vector<const char*> kSettings = { "Correction_table_activation",
                                             "Time_between_lighting_power_up_and_trigger",
                                             "Time_between_lighting_trigger_and_acquisition",
                                             "Black_level",
                                             "Shutter",
                                             "Gain",
                                             "Threshold",
                                             "Aa",
                                             "Exp",
                                             "Pixel_Size",
                                             "Image_volume",
                                             "Calibration_date" };

namespace {
// The loader's own text, and why, so the operator knows which file to mend.
bool LoadFile(const QString& path, const QString& where, param_list_t* set, bool acquisition, QString* reason)
{
    try {
        // Only a std::runtime_error from the loader becomes a reason; the file checks below run
        // after the failure to say why it happened.
        ParamMgt::LoadParamFile(QFile::encodeName(path).toStdString(), set, acquisition);
        return true;
    } catch (const std::runtime_error&) {
        const QFileInfo info(path);
        *reason = QStringLiteral("Unable to load file %1%2: %3").arg(path, where,
            !info.exists()      ? QStringLiteral("there is no such file.")
            : info.isDir()      ? QStringLiteral("it is a folder, not a file.")
            : !info.isReadable() ? QStringLiteral("it cannot be read.")
                                : QStringLiteral("no %1 parameter could be read from it.")
                                      .arg(acquisition ? QStringLiteral("acquisition") : QStringLiteral("hardware")));
        return false;
    }
}
}

bool LoadHardware(const QString& path, QString* reason)
{
    // A whitespace-only path counts as no file, and nothing is loaded.
    if (path.trimmed().isEmpty()) {
        *reason = QStringLiteral("No hardware file chosen: choose one with \"...\" next to \"HWConf file\".");
        return false;
    }
    // The where text is empty because a hardware file has no position in a list.
    return LoadFile(path, QString(), &ParamMgt::WorkHwConf, false, reason);
}

bool ReadInstrumentHardware(param_list_t* instrument, QString* reason)
{
    // The set is cleared first, so a failure leaves it empty and KeepInstrumentValues then copies
    // nothing from it.
    instrument->clear();
    InstrumentLock lock;
    if (!lock) {
        *reason = InstrumentLock::BusyText();
        return false;
    }
    InterfaceCamera::ReadHwConf(*instrument);
    // An empty result is the only failure sign checked after ReadHwConf.
    if (instrument->empty()) {
        *reason = QStringLiteral("The instrument's hardware configuration could not be read, so its serial numbers "
                                 "and settings cannot be kept. Nothing was sent.");
        return false;
    }
    return true;
}

void KeepInstrumentValues(param_list_t* instrument, bool overrideSerialNumbers, bool overrideSettings)
{
    auto keep = [instrument](const std::vector<const char*>& names) {
        for (const char* name : names) {
            // Only the parameters the instrument reported are copied; the others keep the file's
            // values.
            if (param_found(instrument, find_param(name, instrument)))
                SetParamFromText(&ParamMgt::WorkHwConf, name, GetParamAsText(instrument, name));
        }
    };
    // Each unticked override keeps its group: with serial numbers ticked and settings unticked,
    // only kSettings come from the instrument.
    if (!overrideSerialNumbers)
        keep(kSerialNumbers);
    if (!overrideSettings)
        keep(kSettings);
}

void SendHardware()
{
    InstrumentLock lock;
    RequireInstrument(lock);
    // The whole working hardware set goes out as one HWCONFset command after purge_comm, and then
    // an "ok" answer is awaited.
    const std::string values = write_params_to_string("", &ParamMgt::WorkHwConf);
    purge_comm(false);
    send_message("$HWCONFset:%s;", values.c_str());
    expect_answer("ok", kAnswerTries);
}

bool AcquisitionFiles(const QString& text, QStringList* files, QString* reason)
{
    files->clear();
    // Line k is slot k: a blank line leaves its slot out and the names after
    // it keep their slots; blank lines at the end (the last line break) go.
    for (const QString& line : text.split(QLatin1Char('\n')))
        files->append(line.trimmed());
    // For example, "a.txt\n\nb.txt\n" gives a.txt, an empty entry and b.txt: slot 1 stays out and
    // b.txt goes to slot 2.
    while (!files->isEmpty() && files->last().isEmpty())
        files->removeLast();
    // Nothing to send is no update.
    if (files->isEmpty()) {
        *reason = QStringLiteral("The list names no acquisition file. Nothing was loaded.");
        return false;
    }
    // More names than slots refuses and clears the whole list, instead of dropping the extra
    // names.
    if (std::size_t(files->size()) > ParamMgt::kAcqSlotCount) {
        *reason = QStringLiteral("The list names %1 acquisition files; the ZEM6 has %2 acquisition slots, so at most "
                                 "%2 files can be uploaded. Nothing was loaded.")
                      .arg(files->size())
                      .arg(ParamMgt::kAcqSlotCount);
        files->clear();
        return false;
    }
    return true;
}

bool LoadAcquisition(const QStringList& files, QString* reason)
{
    // Every slot is reset before loading, so the sets of an earlier list do not carry into this
    // one.
    ParamMgt::ResetAcqConfSlots(&ParamMgt::WorkAcqConf);
    for (int k = 0; k < files.size() && std::size_t(k) < ParamMgt::kAcqSlotCount; ++k) {
        if (files[k].isEmpty())
            continue;
        // Line numbers count from 1 and slots from 0, so the third line is slot 2.
        const QString where = QStringLiteral(" (line %1 of the list, slot %2)").arg(k + 1).arg(k);
        if (!LoadFile(files[k], where, &ParamMgt::WorkAcqConf[std::size_t(k)], true, reason))
            return false;
    }
    return true;
}

void SendAcquisition()
{
    InstrumentLock lock;
    RequireInstrument(lock);
    for (std::size_t i = 0; i < ParamMgt::kAcqSlotCount && i < ParamMgt::WorkAcqConf.size(); ++i) {
        param_list_t& slot = ParamMgt::WorkAcqConf[i];
        // An empty slot sends no command.
        if (slot.empty())
            continue;
        // Each slot is sent as its own ACQCONFset command and awaits its own "$ok", unlike the
        // hardware command's "ok".
        send_message("$ACQCONFset:%d,%s;", int(i), write_params_to_string("", &slot).c_str());
        expect_answer("$ok", kAnswerTries);
    }
}

bool ReadTimetable(const std::string& path, timetable_t* timetable, QStringList* rejected)
{
    std::vector<std::string> badLines;
    timetable_t read;
    // A negative return means the file could not be read at all; the time program is emptied and
    // rejected is left as it was.
    if (get_timetable_from_file(path, &read, &badLines) < 0) {
        timetable->clear();
        return false;
    }
    rejected->clear();
    for (const std::string& line : badLines)
        rejected->append(QString::fromStdString(line));
    timetable->clear();
    // Programs that parse but carry a name TimetableNames refuses are also rejected, listed as
    // their written-back text with the whitespace collapsed.
    for (const time_program_t& p : read) {
        if (TimetableNames::Valid(TimetableNames::NameOf(p)))
            timetable->push_back(p);
        else
            rejected->append(QString::fromStdString(write_time_program_to_string(std::string(), &p)).simplified());
    }
    // This returns true even when lines were rejected; the caller decides that any rejection stops
    // the upload.
    return true;
}

} // namespace FreeUpload
