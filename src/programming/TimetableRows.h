#pragma once

#include "instrument/timetable.h"

#include <QStringList>

// A time program as the eight cells of a table row ("*" for any; the hour
// and half hour as shown, not as stored) and back.
namespace TimetableRows {

QStringList Cells(const time_program_t& program);

// The row's text: the cells joined by two blanks (an empty text for a
// missing cell), as the blank-separated file form reads it.
QString RowText(const QStringList& cells);

enum class RowCheck { Accepted, FormatError, NotTimeName };
// Reads a row in the file form into `program`; a name that is not plain
// (letters, digits, "_", "-") is a format error, one that does not begin
// with "ACQ_TIME" is NotTimeName.
RowCheck Parse(const QString& rowText, time_program_t* program);

} // namespace TimetableRows
