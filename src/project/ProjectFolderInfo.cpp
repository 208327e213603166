/*
 * Converts between project folder names and their serial number, date and cruise parts. BuildName
 * lowers the parts and turns blanks in the cruise into "_", and Parse splits a name with one
 * expression. CheckRoundTrip checks the characters, then builds a name and parses it back to
 * confirm that the parts survive.
 */
#include "project/ProjectFolderInfo.h"

#include <QRegularExpression>

namespace {
// The cruise as the folder name holds it: lower case, blanks turned into "_".
QString folderCruise(const QString& cruise)
{
    QString c = cruise.toLower();
    c.replace(QLatin1Char(' '), QLatin1Char('_'));
    return c;
}
}

ProjectFolderInfo ProjectFolderInfo::Parse(const QString& nameOrPath)
{
    // Greedy first group: the last "_sn" that still leaves a date and a cruise decides.
    static const QRegularExpression re(QStringLiteral("(.+)_sn([^_]+)_([^_]+)_(.+)"));
    ProjectFolderInfo info;
    const QRegularExpressionMatch m = re.match(nameOrPath);
    if (!m.hasMatch())
        return info;
    info.prefix = m.captured(1);
    info.sn = m.captured(2);
    info.date = m.captured(3);
    info.cruise = m.captured(4);
    return info;
}

QString ProjectFolderInfo::BuildName(const QString& sn, const QString& date, const QString& cruise)
{
    return QStringLiteral("zem6_sn") + sn.toLower() + QLatin1Char('_') + date.toLower() + QLatin1Char('_')
        + folderCruise(cruise);
}

QString ProjectFolderInfo::CheckRoundTrip(const QString& sn, const QString& date, const QString& cruise)
{
    static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9]+$"));
    // A "_" in the serial number would split it, since the serial group stops at the first "_".
    if (!plainWord.match(sn).hasMatch())
        return QStringLiteral("The serial number \"%1\" must be letters and digits only (no \"_\", no blank).").arg(sn);
    if (!plainWord.match(date).hasMatch())
        return QStringLiteral("The date \"%1\" must be digits only.").arg(date);
    static const QRegularExpression cruiseWord(QStringLiteral("^[A-Za-z0-9_ ]+$"));
    // Blanks are accepted because BuildName turns them into "_"; a cruise made only of blanks is
    // refused.
    if (cruise.trimmed().isEmpty() || !cruiseWord.match(cruise).hasMatch())
        return QStringLiteral("The cruise acronym \"%1\" must be letters, digits and \"_\" only.").arg(cruise);
    // Example: cruise "x_sn5_y_z" with serial "12" and date "2024" builds
    // "zem6_sn12_2024_x_sn5_y_z". The greedy prefix parses this as serial "5", date "y" and cruise
    // "z", so the cruise is refused.
    const ProjectFolderInfo back = Parse(BuildName(sn, date, cruise));
    if (back.prefix != QLatin1String("zem6") || back.sn != sn.toLower() || back.date != date.toLower()
        || back.cruise != folderCruise(cruise))
        return QStringLiteral("The cruise acronym \"%1\" would make the folder name read back as serial number "
                              "\"%2\", date \"%3\" and cruise \"%4\"; choose another acronym.")
            .arg(cruise, back.sn, back.date, back.cruise);
    return QString();
}
