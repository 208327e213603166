/*
 * Lists the hardware-backed serial devices by scanning the sysfs tty folder. An entry needs a
 * device link, ttyS entries also need a nonzero type file, and every entry needs a matching node
 * under the device root. The result is sorted naturally. Choices then merges the operator's
 * current setting into that list.
 */
#include "mainwindow/SerialPortList.h"

#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
// An 8250-style line whose "type" reads 0 (PORT_UNKNOWN) has no UART behind it.
bool IsUartPresent(const QString& ttyDir)
{
    QFile type(ttyDir + QStringLiteral("/type"));
    // An unreadable type file does not exclude the line. Only readable text that is zero or not a
    // number does.
    if (!type.open(QIODevice::ReadOnly))
        return true;
    bool ok = false;
    const int value = QString::fromLatin1(type.readAll()).trimmed().toInt(&ok);
    return ok && value != 0;
}

// ttyUSB2 before ttyUSB10: the family first, then the line number.
bool NaturalLess(const QString& a, const QString& b)
{
    // The lazy prefix leaves all trailing digits to the second group. A name without digits
    // compares as number 0, so ttyACM sorts before ttyACM1.
    static const QRegularExpression split(QStringLiteral("^(.*?)(\\d*)$"));
    const auto ma = split.match(a);
    const auto mb = split.match(b);
    if (ma.captured(1) != mb.captured(1))
        return ma.captured(1) < mb.captured(1);
    return ma.captured(2).toLongLong() < mb.captured(2).toLongLong();
}
}

QStringList SerialPortList::Available(const QString& sysClassTty, const QString& devRoot)
{
    QStringList ports;
    const QDir sys(sysClassTty);
    for (const QString& name : sys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString ttyDir = sys.filePath(name);
        // Virtual terminals, the console and pseudo-terminals have no device behind them.
        if (!QFileInfo::exists(ttyDir + QStringLiteral("/device")))
            continue;
        if (name.startsWith(QLatin1String("ttyS")) && !IsUartPresent(ttyDir))
            continue;
        const QString device = devRoot + QLatin1Char('/') + name;
        if (QFileInfo::exists(device))
            ports << device;
    }
    std::sort(ports.begin(), ports.end(), NaturalLess);
    return ports;
}

QStringList SerialPortList::Choices(const QString& current, const QStringList& available)
{
    QStringList choices = available;
    if (!current.isEmpty() && !choices.contains(current))
        choices.prepend(current);
    return choices;
}
