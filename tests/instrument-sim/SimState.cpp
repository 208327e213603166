/*
 * Supplies the hardware value names and a default instrument state. The names and the Default
 * hardware texts are paired by position, so both lists must keep the same order and 25 entries.
 */
#include "SimState.h"

namespace sim {

const std::vector<std::string>& HardwareNames()
{
    static const std::vector<std::string> names = {
        "Camera_ref",
        "Acquisition_mode",
        "Default_acquisition_configuration",
        "Delay_after_power_up_on_time_mode",
        "Light_ref",
        "Correction_table_activation",
        "Time_between_lighting_power_up_and_trigger",
        "Time_between_lighting_trigger_and_acquisition",
        "Pressure_sensor_ref",
        "Pressure_offset",
        "Storage_capacity",
        "Minimum_remaining_memory_for_thumbnail_saving",
        "Baud_Rate",
        "IP_adress",
        "Black_level",
        "Shutter",
        "Gain",
        "Threshold",
        "Aa",
        "Exp",
        "Pixel_Size",
        "Image_volume",
        "Calibration_date",
        "Last_parameters_modification",
        "Operator_email",
    };
    return names;
}

SimState SimState::Default(Model model)
{
    SimState s;
    s.model = model;
    // Only Camera_ref depends on the model; Storage_capacity equals SimStorageCard's default
    // total, and Pressure_sensor_ref is left empty.
    s.hardware = {
        model == Model::LP ? "ZEM6LP0042" : "ZEM6HF0017",
        "0",
        "ACQ_SUP",
        "0",
        "LU0007",
        "1",
        "150",
        "250",
        "",
        "999.000000",
        "30436",
        "2000",
        "2",
        "192.168.0.128",
        "0",
        "100",
        "0",
        "3",
        "5380.100098",
        "1.000000",
        "73",
        "0.650000",
        "20210505",
        "202106141200",
        "ops@example.org",
    };
    // Slot 0 holds the default configuration's 20 fields; the other nine slots stay free.
    s.acqSlots[0] = std::vector<std::string>{
        "ACQ_SUP", "1", "1.000000", "10", "1", "0", "0", "1", "0", "100",
        "0", "1000", "1.000000", "0", "10", "0", "1000", "0", "40", "ops@example.org"};
    return s;
}

} // namespace sim
