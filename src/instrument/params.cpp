#include "instrument/params.h"

#include "instrument/term.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

// ---- param_list_t: row 0 owns the block ----

void param_list_t::adopt_block(void* block, std::size_t size)
{
    blockSize = size;
    if (!empty())
        front().value = block;
}

param_list_t::param_list_t(const param_list_t& other) : std::vector<param_def_t>(other), blockSize(0)
{
    if (other.empty() || other.front().value == nullptr)
        return;
    char* const from = static_cast<char*>(other.front().value);
    char* const to = static_cast<char*>(std::malloc(other.blockSize));
    if (!to)
        throw std::bad_alloc();
    std::memcpy(to, from, other.blockSize);
    for (param_def_t& row : *this)
        row.value = to + (static_cast<char*>(row.value) - from);
    blockSize = other.blockSize;
}

param_list_t::param_list_t(param_list_t&& other) noexcept
    : std::vector<param_def_t>(std::move(static_cast<std::vector<param_def_t>&>(other))), blockSize(other.blockSize)
{
    other.std::vector<param_def_t>::clear();
    other.blockSize = 0;
}

param_list_t& param_list_t::operator=(const param_list_t& other)
{
    if (this != &other) {
        param_list_t copy(other);
        *this = std::move(copy);
    }
    return *this;
}

param_list_t& param_list_t::operator=(param_list_t&& other) noexcept
{
    if (this != &other) {
        clear();
        std::vector<param_def_t>::operator=(std::move(static_cast<std::vector<param_def_t>&>(other)));
        blockSize = other.blockSize;
        other.std::vector<param_def_t>::clear();
        other.blockSize = 0;
    }
    return *this;
}

param_list_t::~param_list_t()
{
    clear();
}

void param_list_t::clear()
{
    if (!empty())
        std::free(front().value);
    std::vector<param_def_t>::clear();
    blockSize = 0;
}

// ---- the two tables ----

namespace {

struct RowSpec {
    const char* name;
    param_type_t type;
    std::size_t offset;
    std::size_t size;
    float min;
    float max;
    const char* description;
};

#define HW(field, type, min, max, desc) \
    { #field, type, offsetof(hw_conf_t, field), sizeof(hw_conf_t::field), min, max, desc }
#define ACQ(field, type, min, max, desc) \
    { #field, type, offsetof(acq_conf_t, field), sizeof(acq_conf_t::field), min, max, desc }

const RowSpec kHwRows[] = {
    HW(Camera_ref, PARAM_STRING, 1, 15, "KALMIRA serial number"),
    HW(Acquisition_mode, PARAM_INT, 0, 2, "0: SUPERVISED mode, 1: AUTONOMOUS mode, 2: TIME-programmed mode"),
    HW(Default_acquisition_configuration, PARAM_STRING, 1, 15,
       "Name of the acquisition configuration automatically launched when Acquisition_mode = 1 (AUTONOMOUS)"),
    HW(Delay_after_power_up_on_time_mode, PARAM_INT, 0, 65535,
       "Delay before starting image acquisition when Acquisition_mode = 1 (AUTONOMOUS) - Unit: minutes"),
    HW(Light_ref, PARAM_STRING, 1, 15, "Light unit serial number"),
    HW(Correction_table_activation, PARAM_INT, 0, 2,
       "Selection of the lighting correction LUT -> 0: no correction, 1: vertical light unit, 2: horizontal light unit"),
    HW(Time_between_lighting_power_up_and_trigger, PARAM_INT, 0, 1000,
       "Delay between light unit powering and trigger - Unit: µs"),
    HW(Time_between_lighting_trigger_and_acquisition, PARAM_INT, 0, 1000,
       "Delay between light unit trigger and image sensor shutter - Unit: µs"),
    HW(Pressure_sensor_ref, PARAM_STRING, 0, 15,
       "Pressure sensor serial number (let it empty if no sensor installed)"),
    HW(Pressure_offset, PARAM_FLOAT, -999, 999,
       "Distance between the image plan and the pressure measurement point (if undefined, set 999) - Unit: m\n"
       "// !!!! Attention: if value is >= 0.0 and <= 100.0, temporarily used as maximum activity ratio for over "
       "exposition detection !!!!"),
    HW(Storage_capacity, PARAM_INT_INTERNAL, 0, 0,
       "SD card storage capacity, automatically updated by KALMIRA when parameters are modified, do not edit - "
       "Unit: MBytes"),
    HW(Minimum_remaining_memory_for_thumbnail_saving, PARAM_INT, 0, 65535,
       "Minimal memory remaining in the SD card to keep saving images or vignettes - Unit: MBytes"),
    HW(Baud_Rate, PARAM_INT, 0, 2, "KALMIRA RS232 speed selection -> 0: 9600 bauds, 1: 19200 bauds, 2: 38400 bauds"),
    HW(IP_adress, PARAM_STRING, 7, 15, "KALMIRA IP address for Ethernet communication"),
    HW(Black_level, PARAM_INT, 0, 4095, "Image sensor black level parameter - Unit: gray level(12bits)"),
    HW(Shutter, PARAM_INT, 14, 60000000, "Image sensor integration time (shutter) - Unit: µs"),
    HW(Gain, PARAM_INT, 0, 48, "Image sensor gain - Unit: dB"),
    HW(Threshold, PARAM_INT, 0, 255,
       "Threshold for image segmentation (pixels <= Threshold are considered background) - Unit: gray level(8bits)"),
    HW(Aa, PARAM_FLOAT, 0, 1000000,
       "Calibration parameter (corresponding area in the scene represented by each pixel) - Unit: (µm^2)/pixel)"),
    HW(Exp, PARAM_FLOAT, 0, 2,
       "Calibration parameter (adjusting for specular reflections). If Aa and Exp= 0.0, values are kept in pixels"),
    HW(Pixel_Size, PARAM_INT, 0, 1000, "Uncalibrated pixel size in the scene, for reference only - Unit: µm"),
    HW(Image_volume, PARAM_FLOAT, 0, 10,
       "Image volume (if = 0.0, particle concentrations are given in #/image, else in #/10L) - Unit: L"),
    HW(Calibration_date, PARAM_STRING, 1, 15, "Calibration date for the values in this table"),
    HW(Last_parameters_modification, PARAM_STRING_INTERNAL, 0, 0,
       "YYYYMMDDHHMM, automatically updated by KALMIRA when hardware parameters are modified, do not edit"),
    HW(Operator_email, PARAM_STRING, 1, 63, "Identification of the operator filling this configuration table"),
};

const RowSpec kAcqRows[] = {
    ACQ(Configuration_name, PARAM_STRING, 1, 15, "Name used to launch this configuration ($start:CONFNAME)"),
    ACQ(PT_mode, PARAM_INT, 0, 3,
        "0: Triggered by vector, 1: Asks for pressure and time, 2: Use KALMIRA pressure sensor, 3: CTD mode"),
    ACQ(Acquisition_frequency, PARAM_FLOAT, 0.001f, 50, "Acquisition frequency (maximum value) - Unit: Hz"),
    ACQ(Frames_per_bloc, PARAM_INT, 1, 255,
        "Nb of images to accumulate and synthesize histograms before sending each result - Unit: frames"),
    ACQ(Blocs_per_PT, PARAM_INT, 1, 255,
        "Nb of blocs to acquire before acquiring or asking for a new pressure information - Unit: blocs"),
    ACQ(Pressure_for_auto_start, PARAM_INT, 0, 6000,
        "When in CTD mode (PT_mode= 3), pressure value to automatically start the acquisition - Unit: mH20"),
    ACQ(Pressure_difference_for_auto_stop, PARAM_INT, 0, 6000,
        "When in CTD mode (PT_mode= 3), pressure drop from deepest value to automatically stop the acquisition - "
        "Unit: mH20"),
    ACQ(Result_sending, PARAM_BOOL, 0, 1,
        "0/false: results are never sent - 1/true: synthesized results are sent through RS232 after each bloc"),
    ACQ(Save_synthetic_data_for_delayed_request, PARAM_BOOL, 0, 1,
        "0/false: do not save - 1/true: save synthetic data for a potential delayed request"),
    ACQ(Limit_lpm_detection_size, PARAM_INT, 0, 65535, "Minimum size (ESD) to count and analyze objects - Unit: µm(ESD)"),
    ACQ(Save_images, PARAM_INT, 0, 3,
        "How to save Images -> 0: don't save, 1: save whole raw image, 2: save vignettes only, 3: full (no process)"),
    ACQ(Vignetting_lower_limit_size, PARAM_INT, 0, 65535,
        "When saving vignettes (Save_images= 2), minimum object size (ESD) to save - Unit: µm(ESD)"),
    ACQ(Appendices_ratio, PARAM_FLOAT, 1, 3,
        "When saving vignettes (Save_images= 2), vignette size to actual object size ratio"),
    ACQ(Interval_for_measuring_background_noise, PARAM_INT, 0, 255,
        "Blocs between background noise measures (bloc acquired without flashing). Disabled if zero - Unit: blocs"),
    ACQ(Image_nb_for_smoothing, PARAM_INT, 1, 20,
        "Nb of images to smooth temperature and number of objects signals (analog output and security stop) - Unit: "
        "frames"),
    ACQ(Analog_output_activation, PARAM_BOOL, 0, 1,
        "0/false: analog output disabled - 1/true: analog output is updated at each image"),
    ACQ(Gain_for_analog_out, PARAM_INT, 1, 65535,
        "Smoothed number of objects for maximum analog output value (5 Volts) - Unit: objects"),
    ACQ(Minimum_object_number, PARAM_INT, 0, 65535,
        "Smoothed minimum number of objects to cause a security stop - Unit: objects"),
    ACQ(Maximal_internal_temperature, PARAM_INT, 0, 255,
        "Smoothed maximum temperature to cause a security stop - Unit: Celsius"),
    ACQ(Operator_email, PARAM_STRING, 1, 63, "Identification of the operator filling this configuration table"),
};

#undef HW
#undef ACQ

template <std::size_t N>
void BuildSet(param_list_t* set, const char* title, const RowSpec (&rows)[N], const void* defaults,
              std::size_t blockSize)
{
    clear_params(set);
    char* block = static_cast<char*>(std::malloc(blockSize));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, defaults, blockSize);
    set->reserve(N + 1);
    param_def_t root;
    root.name = title;
    root.type = PARAM_ROOT;
    set->push_back(root);
    set->adopt_block(block, blockSize);
    for (const RowSpec& r : rows) {
        param_def_t row;
        row.name = r.name;
        row.type = r.type;
        row.value = block + r.offset;
        row.min = r.min;
        row.max = r.max;
        row.description = r.description;
        row.size = uint32_t(r.size);
        set->push_back(row);
    }
}

} // namespace

const hw_conf_t default_hw_conf = {
    "UNDEFINED", 0, "UNDEFINED", 0, "UNDEFINED", 0, 150, 250, "", 999.0f, -1, 2000, 2, "192.168.0.128",
    0, 100, 0, 3, 5380.1f, 1.0f, 73, 0.65f, "UNDEFINED", "UNDEFINED", "UNDEFINED",
};

const acq_conf_t default_acq_conf = {
    "CONFNAME", 1, 1.0f, 10, 1, 0, 0, 1, 0, 100, 0, 1000, 1.0f, 0, 10, 0, 1000, 0, 40, "UNDEFINED",
};

void init_hwconf_params(param_list_t* set)
{
    BuildSet(set, "Hardware configuration parameters", kHwRows, &default_hw_conf, sizeof(hw_conf_t));
}

void init_acqconf_params(param_list_t* set)
{
    BuildSet(set, "Acquisition configuration parameters", kAcqRows, &default_acq_conf, sizeof(acq_conf_t));
}

void clear_params(param_list_t* set)
{
    set->clear();
}

void free_params(param_list_t* set)
{
    set->clear();
    set->shrink_to_fit();
}

param_def_t* find_param(const std::string& name, param_list_t* set)
{
    for (param_def_t& row : *set) {
        if (row.name == name)
            return &row;
    }
    return set->data() + set->size();
}

std::string param_value_to_string(const param_def_t* row)
{
    switch (row->type) {
    case PARAM_ROOT:
        return "ROOT";
    case PARAM_INT:
    case PARAM_INT_INTERNAL:
        return std::to_string(*static_cast<const int32_t*>(row->value));
    case PARAM_FLOAT:
    case PARAM_FLOAT_INTERNAL:
        return fmt::format("{:.3f}", double(*static_cast<const float*>(row->value)));
    case PARAM_STRING:
    case PARAM_STRING_INTERNAL: {
        const char* s = static_cast<const char*>(row->value);
        return std::string(s, strnlen(s, row->size));
    }
    case PARAM_BOOL:
    case PARAM_BOOL_INTERNAL:
        return *static_cast<const uint8_t*>(row->value) ? "true" : "false";
    default:
        return "UnknownType";
    }
}

std::string GetConfigurationName(param_list_t* set)
{
    const param_def_t* row = find_param("Configuration_name", set);
    return param_found(set, row) ? param_value_to_string(row) : std::string();
}

void print_params(param_list_t* set)
{
    if (set->empty())
        return;
    term_print("%s :\n\n", set->front().name.c_str());
    for (const param_def_t& row : *set)
        term_print("\t%s = %s\n", row.name.c_str(), param_value_to_string(&row).c_str());
}

namespace {

// Slot `to` takes the values of slot `from` (free when `from` is free).
void CopySlot(const param_list_t& from, param_list_t* to)
{
    if (from.empty()) {
        clear_params(to);
        return;
    }
    if (to->empty())
        init_acqconf_params(to); // never copy into a slot without a block
    std::memcpy(to->front().value, from.front().value, sizeof(acq_conf_t));
}

} // namespace

void erase_acqconf_slot(acq_conf_slots_t* slotList, unsigned int index)
{
    if (index >= slotList->size())
        return;
    // Every later slot moves down one place, free or not, so a free slot
    // before a used one neither loses nor duplicates a configuration.
    for (std::size_t j = index + 1; j < slotList->size(); ++j)
        CopySlot((*slotList)[j], &(*slotList)[j - 1]);
    clear_params(&slotList->back());
}

void copy_acqconf_slots(const acq_conf_slots_t* src, acq_conf_slots_t* dst)
{
    if (src == dst)
        return;
    for (param_list_t& slot : *dst)
        clear_params(&slot);
    dst->resize(src->size());
    for (std::size_t k = 0; k < src->size(); ++k)
        CopySlot((*src)[k], &(*dst)[k]);
}
