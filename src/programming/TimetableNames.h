#pragma once

#include "instrument/timetable.h"

#include <QString>

#include <string>
#include <vector>

// The acquisition configuration names a time program uses. Each becomes the
// file config/<name>.txt of the project and a field of the instrument's
// "$TIMEPROGadd:" and "$ACQCONFset:" commands, so it holds only letters,
// digits, "_" and "-". The instrument has ten slots: one time program uses
// at most ten names.
namespace TimetableNames {

constexpr std::size_t kMaxNames = 10;

std::string NameOf(const time_program_t& program);
// 1 to 15 letters, digits, "_" or "-".
bool Valid(const std::string& name);
// The distinct names, in the order they first appear.
std::vector<std::string> Distinct(const timetable_t& timetable);

// The operator's texts for a refused name and for too many names.
QString InvalidText(const std::string& name);
QString TooManyText(std::size_t count);

} // namespace TimetableNames
