/*
 * Holds the process-wide configuration containers and resets the current configuration, telling
 * listeners through InstrumentEvents' SensorModeUpdated.
 */
#include "instrument/ParamMgt.h"

#include "instrument/InstrumentEvents.h"

namespace ParamMgt {

param_list_t SensorHwConf;
acq_conf_slots_t SensorAcqConf;
timetable_t SensorTimetable;
param_list_t WorkHwConf;
acq_conf_slots_t WorkAcqConf;

void ResetAcqConfSlots(acq_conf_slots_t* slotList)
{
    for (param_list_t& slot : *slotList)
        clear_params(&slot);
    // Clearing before resizing leaves every slot a fresh, empty set, whatever count the list held
    // before.
    slotList->clear();
    slotList->resize(kAcqSlotCount);
}

void ClearSensorConfig()
{
    clear_params(&SensorHwConf);
    ResetAcqConfSlots(&SensorAcqConf);
    emit InstrumentEvents::Instance()->SensorModeUpdated();
}

} // namespace ParamMgt
