#pragma once

#include "instrument/params.h"
#include "instrument/timetable.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The free upload of configuration files of the operator's choice: one
// hardware file, up to ten acquisition files, one time program file. It
// works on the working configuration (ParamMgt::WorkHwConf, WorkAcqConf),
// never archives, never erases slots and leaves the program's record of the
// instrument's configuration as it was read.
namespace FreeUpload {

// The hardware values the instrument keeps unless the operator overrides them.
extern const std::vector<const char*> kSerialNumbers;
extern const std::vector<const char*> kSettings;

// The hardware file into WorkHwConf: false with the reason, naming the
// file (none chosen, no such file, nothing readable in it).
bool LoadHardware(const QString& path, QString* reason);
// The instrument's hardware set ("$HWCONFread;"): false with the reason
// when it could not be read whole.
bool ReadInstrumentHardware(param_list_t* instrument, QString* reason);
// The instrument's values of the groups not overridden into WorkHwConf; a
// value the instrument's set does not hold, or that the working set's
// ranges refuse, leaves the file's.
void KeepInstrumentValues(param_list_t* instrument, bool overrideSerialNumbers, bool overrideSettings);
// Sends WorkHwConf with "$HWCONFset:" and waits for "ok". Throws.
void SendHardware();

// The files of the acquisition list, entry k from line k for slot k: blanks
// around a name dropped, a blank line an empty entry (its slot is left out),
// blank lines at the end dropped; a list without a name, or of more than
// ten entries, is refused (false with the reason) before anything is loaded.
bool AcquisitionFiles(const QString& text, QStringList* files, QString* reason);
// Ten empty working slots, then file k into slot k (an empty entry leaves
// slot k empty): false with the reason, naming the file and its line, at
// the first file that cannot be loaded (the slots before it stay loaded).
bool LoadAcquisition(const QStringList& files, QString* reason);
// Sends every used working slot with "$ACQCONFset:", in slot order, each
// answered "$ok". Throws at the first failure (later slots are not sent).
void SendAcquisition();

// Reads a time program file: false when it cannot be read. Lines that do
// not parse, or whose name is not plain (letters, digits, "_", "-"), go to
// `rejected` and are not in the list.
bool ReadTimetable(const std::string& path, timetable_t* timetable, QStringList* rejected);

} // namespace FreeUpload
