#pragma once

#include <QString>
#include <QStringList>

// The serial devices present on this machine, as the settings dialog offers
// them. The roots are parameters so that tests can stage a fake tree.
class SerialPortList {
public:
    // Device paths ("/dev/ttyUSB0") of every tty backed by hardware, in
    // natural order. Legacy ttyS lines count only when a UART answers there
    // (the kernel creates ttyS0 to ttyS31 whatever the hardware).
    static QStringList Available(const QString& sysClassTty = QStringLiteral("/sys/class/tty"),
                                 const QString& devRoot = QStringLiteral("/dev"));

    // The list offered to the operator: the current choice first when it is
    // not among the devices present (a pseudo-terminal, an unplugged adapter).
    static QStringList Choices(const QString& current, const QStringList& available);
};
