#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Time programs of the TIME-programmed mode. 0 in any of the first six
// fields means any; hour and half_hour hold the value plus one.
struct time_program_t {
    uint32_t year = 0;      // 2000 to 2100
    uint32_t month = 0;     // 1 to 12
    uint32_t day = 0;       // 1 to 31
    uint32_t wkday = 0;     // 1 Sunday to 7 Saturday; 0 whenever day is set
    uint32_t hour = 0;      // start hour + 1
    uint32_t half_hour = 0; // 1 on the hour, 2 half past
    uint32_t duration = 0;  // minutes, 0 = without end
    char acq_conf[16] = {}; // Configuration_name of the set to run
};

// Priority order: the instrument runs the first program that matches.
typedef std::vector<time_program_t> timetable_t;

// The most time programs the instrument accepts.
constexpr std::size_t kMaxTimePrograms = 128;

// The file form (empty prefix) or the instrument form beginning with `prefix`.
std::string write_time_program_to_string(const std::string& prefix, const time_program_t* program);
// True when the line is complete and every field lies in its range; on false
// `program` may hold some fields already, so callers parse into a scratch one.
bool get_time_program_from_string(const std::string& line, const std::string& prefix, time_program_t* program);

// Written through a temporary file renamed over the old one when complete;
// an empty timetable writes no file. On failure `reason`, when given, holds
// the file system's reason.
bool write_timetable_to_file(const std::string& path, const timetable_t* timetable, const std::string& title,
                             std::string* reason = nullptr);
// The number of programs read, or -1. Lines that do not parse are reported
// and skipped; `rejected`, when given, receives them (trimmed).
int get_timetable_from_file(const std::string& path, timetable_t* timetable,
                            std::vector<std::string>* rejected = nullptr);
std::string write_timetable_to_string(const timetable_t* timetable);
void print_timetable(const timetable_t* timetable);

// Replaces the instrument's timetable by `timetable` ("$TIMEPROGinit;", then
// one "$TIMEPROGadd:" per program, each answered "$ok;\n"). Throws
// std::runtime_error on a wrong or missing answer (the programs sent before
// stay on the instrument), and before sending anything when the list is longer
// than the instrument accepts, a name could not be sent, or another exchange
// holds the instrument.
void program_timetable(const timetable_t* timetable);

namespace InterfaceCamera {
// Reads the instrument's time programs into ParamMgt::SensorTimetable, from
// index 0 on, until an answer does not parse, none comes, or the instrument's
// maximum is reached.
void ReadTimetable();
} // namespace InterfaceCamera
