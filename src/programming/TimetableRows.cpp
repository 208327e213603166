/*
 * Turns a time program into the eight cells of a table row, and reads a row's text back into a
 * time program, accepting it only when its name is plain and starts with "ACQ_TIME".
 */
#include "programming/TimetableRows.h"

#include "programming/TimetableNames.h"

namespace TimetableRows {

namespace {
QString Any(uint32_t stored, uint32_t shift)
{
    // A stored zero means any and shows as "*"; any other value shows as stored minus shift, so an
    // hour stored as 5 with shift 1 shows 4.
    return stored == 0 ? QStringLiteral("*") : QString::number(stored - shift);
}
}

QStringList Cells(const time_program_t& p)
{
    return { Any(p.year, 0),
             Any(p.month, 0),
             Any(p.day, 0),
             Any(p.wkday, 0),
             Any(p.hour, 1),
             Any(p.half_hour, 1),
             QString::fromStdString(TimetableNames::NameOf(p)),
             QString::number(p.duration) };
}

QString RowText(const QStringList& cells)
{
    return cells.join(QStringLiteral("  "));
}

RowCheck Parse(const QString& rowText, time_program_t* program)
{
    time_program_t p;
    // `program` is written only on acceptance, so a rejected row leaves the caller's value
    // untouched.
    if (!get_time_program_from_string(rowText.toUtf8().toStdString(), std::string(), &p))
        return RowCheck::FormatError;
    const std::string name = TimetableNames::NameOf(p);
    if (!TimetableNames::Valid(name))
        return RowCheck::FormatError;
    // rfind from position 0 matches only at the start, so this is a prefix test.
    if (name.rfind("ACQ_TIME", 0) != 0)
        return RowCheck::NotTimeName;
    *program = p;
    return RowCheck::Accepted;
}

} // namespace TimetableRows
