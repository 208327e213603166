/*
 * Converts time programs between the struct and two text forms, and reads and writes whole
 * timetables. The file form uses blank-separated padded columns. The instrument form is a prefix
 * followed by comma-ended items and a duration. Both parsers hand the split text to StoreProgram,
 * which checks each range and stores hour and half-hour plus one, so that 0 stays free for "*".
 * DisplayField reverses this on output. Files are read with read_commented_lines and written with
 * write_text_file.
 */
#include "instrument/timetable.h"

#include "instrument/params.h"
#include "instrument/term.h"
#include "instrument/textfile.h"


#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

namespace {

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && text_is_blank(s[b]))
        ++b;
    while (e > b && text_is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// A stored 0 shows as "*". With plusOne the value loses one, so a stored hour of 15 shows as 14.
// fixedWidth pads to five characters to line up with HeaderText's columns.
std::string DisplayField(uint32_t stored, bool plusOne, bool fixedWidth)
{
    if (stored == 0)
        return fixedWidth ? "    *" : "*";
    const uint32_t v = plusOne ? stored - 1 : stored;
    return fixedWidth ? fmt::format("{:5d}", v) : std::to_string(v);
}

// One field: "*" is any (0); otherwise the base-10 number at the start of
// the text (none reads as 0) must lie in [lo; hi], and is stored plus `add`.
bool StoreField(const std::string& text, uint32_t lo, uint32_t hi, uint32_t add, uint32_t* out)
{
    if (text == "*") {
        *out = 0;
        return true;
    }
    // Only the leading digits count: "12x" reads as 12 and "x" reads as 0. An hour of "x"
    // therefore passes and is stored as 1.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < lo || v > hi)
        return false;
    *out = uint32_t(v) + add;
    return true;
}

// Checks and stores the eight items of one program.
bool StoreProgram(const std::string (&f)[6], const std::string& name, const std::string& durationText,
                  time_program_t* p)
{
    if (!StoreField(f[0], 2000, 2100, 0, &p->year) || !StoreField(f[1], 1, 12, 0, &p->month))
        return false;
    // When the day is a number, f[3] is not parsed at all, so any text in the weekday column is
    // accepted.
    if (f[2] == "*") {
        p->day = 0;
        if (!StoreField(f[3], 1, 7, 0, &p->wkday))
            return false;
    } else {
        if (!StoreField(f[2], 1, 31, 0, &p->day))
            return false;
        p->wkday = 0; // a program with a day ignores the weekday
    }
    // An hour of 0 to 23 is stored as 1 to 24, and a half-hour of 0 or 1 is stored as 1 or 2. For
    // example, 14:30 stores hour 15 and half_hour 2.
    if (!StoreField(f[4], 0, 23, 1, &p->hour) || !StoreField(f[5], 0, 1, 1, &p->half_hour))
        return false;

    // The name goes into "$TIMEPROGadd:" commands: no separator may end it early.
    if (name.empty() || name.size() > 15 || !param_string_allowed(name))
        return false;
    // Zeroing first leaves the name NUL-terminated, because the name is at most 15 characters and
    // acq_conf holds 16.
    std::memset(p->acq_conf, 0, sizeof p->acq_conf);
    std::memcpy(p->acq_conf, name.data(), name.size());

    // As "%d" reads it: blanks, a sign and at least one digit.
    const char* start = durationText.c_str();
    char* end = nullptr;
    const long long d = std::strtoll(start, &end, 10);
    // end == start rejects text with no digits, and a negative sign is rejected by the range
    // check.
    if (end == start || d < 0 || d > 65535)
        return false;
    p->duration = uint32_t(d);
    return true;
}

// File form: six words of at most 7 characters, a name word of at most 31 and
// an integer, separated by blanks; anything after them is not read.
bool ParseFileForm(const std::string& line, time_program_t* p)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    // Words after the eighth are never read. A line with fewer than eight words fails here.
    while (words.size() < 8) {
        while (i < line.size() && text_is_blank(line[i]))
            ++i;
        if (i == line.size())
            return false;
        const std::size_t b = i;
        while (i < line.size() && !text_is_blank(line[i]))
            ++i;
        words.push_back(line.substr(b, i - b));
    }
    for (int k = 0; k < 6; ++k) {
        if (words[k].size() > 7)
            return false;
    }
    if (words[6].size() > 31)
        return false;
    const std::string fields[6] = {words[0], words[1], words[2], words[3], words[4], words[5]};
    return StoreProgram(fields, words[6], words[7], p);
}

// Instrument form: the prefix, six fields of 1 to 7 characters and a name of
// 1 to 31, each ended by ",", then an integer and ";".
bool ParseInstrumentForm(const std::string& line, const std::string& prefix, time_program_t* p)
{
    // A line shorter than the prefix also fails this comparison.
    if (line.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::size_t pos = prefix.size();
    std::string items[7];
    for (int k = 0; k < 7; ++k) {
        const std::size_t comma = line.find(',', pos);
        const std::size_t limit = k < 6 ? 7 : 31;
        // comma == pos rejects an empty item, such as ",," in the line.
        if (comma == std::string::npos || comma == pos || comma - pos > limit)
            return false;
        items[k] = line.substr(pos, comma - pos);
        pos = comma + 1;
    }
    // The duration is the text between the seventh comma and ";". Anything after ";" is ignored.
    const std::size_t semi = line.find(';', pos);
    if (semi == std::string::npos)
        return false;
    const std::string fields[6] = {items[0], items[1], items[2], items[3], items[4], items[5]};
    return StoreProgram(fields, items[6], line.substr(pos, semi - pos), p);
}

std::string HeaderText()
{
    return fmt::format("{:>5} - {:>5} - {:>5} - {:>5} - {:>5} - {:>5} - {:>16} - {}\n\n", "YEAR", "MONTH", "DAY",
                       "WKDAY", "HOUR", "+30mi", "ACQUISITION_CONF", "DURATION");
}

} // namespace

std::string write_time_program_to_string(const std::string& prefix, const time_program_t* p)
{
    // strnlen stops at 16 characters when acq_conf has no NUL.
    const std::string name(p->acq_conf, strnlen(p->acq_conf, sizeof p->acq_conf));
    // An empty prefix selects the file form. For example, hour 9 and half_hour 2 print as "8" and
    // "1". The instrument form "$TIMEPROGadd:*,3,*,2,8,1,A,30" has no final ";", which the caller
    // adds.
    const bool file = prefix.empty();
    const std::string fields[6] = {DisplayField(p->year, false, file),  DisplayField(p->month, false, file),
                                   DisplayField(p->day, false, file),   DisplayField(p->wkday, false, file),
                                   DisplayField(p->hour, true, file),   DisplayField(p->half_hour, true, file)};
    std::string out = prefix;
    for (const std::string& f : fields)
        out += f + (file ? "   " : ",");
    if (file)
        out += fmt::format("{:>16}   {:5d}", name, p->duration);
    else
        out += name + "," + std::to_string(p->duration);
    return out;
}

bool get_time_program_from_string(const std::string& line, const std::string& prefix, time_program_t* program)
{
    return prefix.empty() ? ParseFileForm(line, program) : ParseInstrumentForm(line, prefix, program);
}

bool write_timetable_to_file(const std::string& path, const timetable_t* timetable, const std::string& title,
                             std::string* reason)
{
    static const char* const fn = "write_timetable_to_file";
    // An empty timetable writes no file and leaves any existing file as it was.
    if (timetable->empty()) {
        term_print("\n[ERROR]: (%s) Input Timetable is empty !\n", fn);
        if (reason)
            *reason = "no time program to write";
        return false;
    }
    // The header lines start with "//", so read_commented_lines empties them when the file is read
    // back.
    std::string text = "// " + title + " :\n\n";
    text += "// YEAR - MONTH -   DAY - WKDAY -  HOUR - +30mi - ACQUISITION_CONF - DURATION\n\n";
    for (const time_program_t& p : *timetable)
        text += "  " + write_time_program_to_string(std::string(), &p) + "\n";
    return write_text_file(path, text, fn, reason);
}

int get_timetable_from_file(const std::string& path, timetable_t* timetable, std::vector<std::string>* rejected)
{
    static const char* const fn = "get_timetable_from_file";
    // Cleared first, so a -1 result leaves the timetable empty.
    timetable->clear();
    std::vector<std::string> lines;
    if (!read_commented_lines(path, fn, &lines))
        return -1;
    int count = 0;
    for (const std::string& raw : lines) {
        const std::string line = Trim(raw); // also the CR of a CR LF line end
        if (line.empty())
            continue;
        // A fresh program for each line, because a failed parse may have filled some of its
        // fields.
        time_program_t p;
        if (!get_time_program_from_string(line, std::string(), &p)) {
            term_print("\n[WARNING]: (%s) Invalid time program format or range : %s - Skipped !\n", fn, line.c_str());
            if (rejected)
                rejected->push_back(line);
            continue;
        }
        timetable->push_back(p);
        ++count;
    }
    return count;
}

std::string write_timetable_to_string(const timetable_t* timetable)
{
    std::string out = HeaderText() + "\n";
    for (const time_program_t& p : *timetable)
        out += write_time_program_to_string(std::string(), &p) + "\n";
    return out;
}

void print_timetable(const timetable_t* timetable)
{
    // Passed through "%s", so a "%" in the text is not taken as a format. The header ends in
    // "\n\n", and term_print removes only one of them.
    term_print("%s", HeaderText().c_str());
    for (const time_program_t& p : *timetable)
        term_print("%s\n", write_time_program_to_string(std::string(), &p).c_str());
}
