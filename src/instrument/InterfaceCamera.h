#pragma once

#include "instrument/params.h"
#include "instrument/timetable.h"

#include <QString>
#include <QStringList>

#include <string>

// The instrument's command set as the rest of the program uses it: identify
// the connected instrument, read and set its clock, run its self-check, reboot
// it, format its storage card, read its temperature, supply voltage and
// configuration, set the live camera's image parameters, prepare the
// processing unit. Each operation is one synchronous exchange over the serial
// line and holds the instrument lock for its whole length; on the GUI thread,
// while another thread holds it, an operation that returns a text returns
// InstrumentLock::BusyText() and the others fail as a silent instrument would,
// changing nothing.
namespace InterfaceCamera {

// Identity of the connected instrument; empty when none is identified.
extern std::string SensorSN; // hardware parameter Camera_ref
extern std::string LightSN;  // hardware parameter Light_ref
// The processing unit's "$PU:hwinfo;" answer from its 14th character on
// (at most 999 characters), split at every ",".
extern QStringList HwInfo;
// The supply voltage text last read, "?" when none could be read.
extern QString InputVoltage;

// Identification: stops any acquisition, enters supervisor mode, checks the
// firmware version, reads the voltage and the whole configuration (into the
// current configuration of ParamMgt), sets the serial numbers from the
// hardware set, prepares the processing unit and reads HwInfo. On any failure
// before the serial numbers are set they stay empty; a hardware set that could
// not be read whole never identifies the instrument. Returns false only when
// it was refused because the instrument is busy (nothing changed then).
bool ConnectSensor();
void ClearSensorInfo();

bool SetupPU();
QString ReadTemperature();
QString ReadPowerMonitor();
bool SetImageParams(int blackLevel, int gain, double exposure);

// Results: "OK" (or beginning with "OK") on success, otherwise the text to show.
std::string Reboot();
std::string FormatSDCard();
std::string AutoCheck();
std::string ReadRTC();
std::string SetRTC();

// Configuration reads (the instrument in supervisor mode): `list` becomes the
// whole hardware set or stays empty.
void ReadHwConf(param_list_t& list);
// ParamMgt::SensorAcqConf: ten slots, free where the instrument has none or
// its answer did not parse.
void ReadAcqConfs();
// ReadTimetable is declared with the time programs (instrument/timetable.h).

} // namespace InterfaceCamera
