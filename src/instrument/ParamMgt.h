#pragma once

#include "instrument/params.h"
#include "instrument/timetable.h"

// The configuration manager's process-wide containers. The current
// configuration is the identified instrument's, or the open project's when
// none is identified; the working one is where the programming forms assemble
// a configuration before copying it into the current one. All belong to the
// GUI thread and are empty at start (no rows, no slots, no programs).
namespace ParamMgt {

extern param_list_t SensorHwConf;
extern acq_conf_slots_t SensorAcqConf;
extern timetable_t SensorTimetable;
extern param_list_t WorkHwConf;
extern acq_conf_slots_t WorkAcqConf;

// The number of acquisition slots of the instrument (configurations 0 to 9).
constexpr std::size_t kAcqSlotCount = 10;

// Empties SensorHwConf, resets SensorAcqConf to ten free slots and makes
// InstrumentEvents emit SensorModeUpdated; SensorTimetable is left as it is.
void ClearSensorConfig();
// Releases every slot's set and leaves exactly ten free slots.
void ResetAcqConfSlots(acq_conf_slots_t* slotList);

// Replaces the current configuration by the connected instrument's (hardware
// set, ten slots, time programs) and makes InstrumentEvents emit SensorModeUpdated.
// Called by the identification, with the instrument in supervisor mode.
void ReadSensorConfig();

} // namespace ParamMgt
