#pragma once

#include "instrument/timetable.h"

#include <QString>

#include <cstring>

// Time programs written field by field, as the tables of the tests hold them.
namespace TestTimePrograms {

// Hour and half-hour as stored (the value plus one); 0 is any.
inline time_program_t Program(uint32_t year, uint32_t month, uint32_t day, uint32_t wkday, uint32_t hour,
                              uint32_t half, uint32_t duration, const char* name)
{
    time_program_t p;
    p.year = year;
    p.month = month;
    p.day = day;
    p.wkday = wkday;
    p.hour = hour;
    p.half_hour = half;
    p.duration = duration;
    std::strncpy(p.acq_conf, name, sizeof p.acq_conf - 1);
    return p;
}

// Every field, for comparing two programs with a readable message.
inline QString Fields(const time_program_t& p)
{
    return QString("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(p.year).arg(p.month).arg(p.day).arg(p.wkday).arg(p.hour).arg(p.half_hour).arg(p.duration)
        .arg(QString::fromLatin1(p.acq_conf));
}

} // namespace TestTimePrograms
