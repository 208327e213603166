#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Parameter sets of the instrument: one hardware set of 25 parameters and
// acquisition sets of 20 parameters, each an ordered list of descriptors over
// one value block. The row order is the order on the wire and in files.

typedef uint32_t param_type_t;
enum : param_type_t {
    PARAM_ROOT = 0,            // title row of a set
    PARAM_INT = 1,             // signed 32-bit integer, range [min; max]
    PARAM_INT_INTERNAL = 2,    // maintained by the instrument, never sent
    PARAM_FLOAT = 3,           // 32-bit float, range [min; max]
    PARAM_FLOAT_INTERNAL = 4,
    PARAM_STRING = 5,          // NUL-terminated; min and max bound its length
    PARAM_STRING_INTERNAL = 6,
    PARAM_BOOL = 7,            // one byte, 0 or 1
    PARAM_BOOL_INTERNAL = 8,
};

struct param_def_t {
    std::string name;
    param_type_t type = PARAM_ROOT;
    void* value = nullptr; // the field inside the set's value block
    float min = 0;         // for strings, the shortest length
    float max = 0;         // for strings, the longest length
    std::string description;
    uint32_t size = 0;     // bytes of the field, so a value never passes it
};

// One set. Row 0, the title row, owns the value block (malloc'd). A copy is a
// copy of the values in a block of its own, so two lists never own one block;
// a moved-from list is empty.
class param_list_t : public std::vector<param_def_t> {
public:
    param_list_t() = default;
    param_list_t(const param_list_t& other);
    param_list_t(param_list_t&& other) noexcept;
    param_list_t& operator=(const param_list_t& other);
    param_list_t& operator=(param_list_t&& other) noexcept;
    ~param_list_t();

    // Releases the value block and removes every row.
    void clear();
    // Size of the value block (0 for an empty set).
    std::size_t block_size() const { return blockSize; }
    // Used by the builders only: takes ownership of a malloc'd block.
    void adopt_block(void* block, std::size_t size);

private:
    std::size_t blockSize = 0;
};

// The instrument's ten acquisition slots; an empty list is a free slot.
typedef std::deque<param_list_t> acq_conf_slots_t;

struct hw_conf_t {
    char Camera_ref[16];
    int32_t Acquisition_mode;
    char Default_acquisition_configuration[16];
    int32_t Delay_after_power_up_on_time_mode;
    char Light_ref[16];
    int32_t Correction_table_activation;
    int32_t Time_between_lighting_power_up_and_trigger;
    int32_t Time_between_lighting_trigger_and_acquisition;
    char Pressure_sensor_ref[16];
    float Pressure_offset;
    int32_t Storage_capacity;
    int32_t Minimum_remaining_memory_for_thumbnail_saving;
    int32_t Baud_Rate;
    char IP_adress[16];
    int32_t Black_level;
    int32_t Shutter;
    int32_t Gain;
    int32_t Threshold;
    float Aa;
    float Exp;
    int32_t Pixel_Size;
    float Image_volume;
    char Calibration_date[16];
    char Last_parameters_modification[16];
    char Operator_email[64];
};

struct acq_conf_t {
    char Configuration_name[16];
    int32_t PT_mode;
    float Acquisition_frequency;
    int32_t Frames_per_bloc;
    int32_t Blocs_per_PT;
    int32_t Pressure_for_auto_start;
    int32_t Pressure_difference_for_auto_stop;
    uint8_t Result_sending;
    uint8_t Save_synthetic_data_for_delayed_request;
    int32_t Limit_lpm_detection_size;
    int32_t Save_images;
    int32_t Vignetting_lower_limit_size;
    float Appendices_ratio;
    int32_t Interval_for_measuring_background_noise;
    int32_t Image_nb_for_smoothing;
    uint8_t Analog_output_activation;
    int32_t Gain_for_analog_out;
    int32_t Minimum_object_number;
    int32_t Maximal_internal_temperature;
    char Operator_email[64];
};

extern const hw_conf_t default_hw_conf;
extern const acq_conf_t default_acq_conf;

// Builders: clear the set, then build the title row and the parameter rows
// over a new block that starts as a copy of the defaults.
void init_hwconf_params(param_list_t* set);
void init_acqconf_params(param_list_t* set);
void clear_params(param_list_t* set);
// clear_params, then releases the list's own storage.
void free_params(param_list_t* set);

// The first row named exactly `name`, or set->data() + set->size() (the end
// position) when no row bears it.
param_def_t* find_param(const std::string& name, param_list_t* set);
inline bool param_found(const param_list_t* set, const param_def_t* row)
{
    return row != set->data() + set->size();
}

std::string param_value_to_string(const param_def_t* row);
// Value of "Configuration_name", or "" (free slot, hardware set).
std::string GetConfigurationName(param_list_t* set);
void print_params(param_list_t* set);

// Removes the configuration of slot `index`; the later slots move down one
// place and the final slot becomes free. Out of range: nothing happens.
void erase_acqconf_slot(acq_conf_slots_t* slotList, unsigned int index);
// Makes `dst` an independent value copy of `src`.
void copy_acqconf_slots(const acq_conf_slots_t* src, acq_conf_slots_t* dst);

// Text forms. Reports go to term_print; the first "%s" of each is the
// reporting function's name.

// Parameter file: returns the number of values stored, or -1.
int get_params_from_file(const std::string& path, param_list_t* set);
// Written through a temporary file renamed over the old one when complete;
// on failure `reason`, when given, holds the file system's reason.
bool write_params_to_file(const std::string& path, param_list_t* set, std::string* reason = nullptr);
// Instrument string: returns the number of values stored, or -1.
int get_params_from_string(const std::string& input, const std::string& prefix, param_list_t* set);
std::string write_params_to_string(const std::string& prefix, param_list_t* set);

// Access by name; every error text contains a blank.
std::string GetParamAsText(param_list_t* set, const std::string& name);
std::string SetParamFromText(param_list_t* set, const std::string& name, const std::string& text);
std::string set_param_from_string(param_def_t* row, const std::string& text);

// False for a text holding "," ";" or a control character: as a string value
// it would shift the values of an instrument string or end a command early,
// so no such value ever enters a set.
bool param_string_allowed(const std::string& value);
