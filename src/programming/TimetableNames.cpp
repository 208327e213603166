/*
 * Reads the acquisition configuration name of a time program entry, checks names, lists the
 * distinct names of a timetable, and builds the operator's texts for a bad name or too many names.
 */
#include "programming/TimetableNames.h"

#include <algorithm>
#include <cstring>

namespace TimetableNames {

std::string NameOf(const time_program_t& program)
{
    // The name field is a fixed array that may be full with no terminator; strnlen stops at its
    // size, so a full array gives all of its characters.
    return std::string(program.acq_conf, strnlen(program.acq_conf, sizeof program.acq_conf));
}

bool Valid(const std::string& name)
{
    if (name.empty() || name.size() > 15)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        // The ranges are written out as ASCII, so the result does not depend on the locale, and
        // any byte outside them is refused.
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::vector<std::string> Distinct(const timetable_t& timetable)
{
    std::vector<std::string> names;
    for (const time_program_t& p : timetable) {
        const std::string name = NameOf(p);
        // The linear search keeps the order in which names first appear.
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

QString InvalidText(const std::string& name)
{
    return QStringLiteral("Invalid ACQ name \"%1\": a name holds only letters, digits, \"_\" and \"-\"")
        .arg(QString::fromStdString(name));
}

QString TooManyText(std::size_t count)
{
    // "%2" appears twice, and both places get kMaxNames.
    return QStringLiteral("The time program uses %1 ACQ names; the ZEM6 has %2 acquisition slots, so at most %2 "
                          "names can be programmed")
        .arg(count)
        .arg(kMaxNames);
}

} // namespace TimetableNames
