#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// Trace levels; callers pass one of these as an int.
namespace PelTraceMgrLevel {
enum : int { Error = 0, Warning = 1, Information = 2, Debug = 3 };
}

// One trace record. Never changed once posted, so subscribers in several
// threads may read the same record at once.
struct PelTraceMgrMsg {
    QDateTime time;
    int level = PelTraceMgrLevel::Information;
    QString text;
    QString module;

    // The record's time as the log files and the trace lists show it (no year).
    QString TimeText() const { return time.toString(QStringLiteral("dd/MM hh:mm:ss.zzz")); }
};

using PelTraceMgrMsgPtr = QSharedPointer<PelTraceMgrMsg>;

Q_DECLARE_METATYPE(PelTraceMgrMsg)
Q_DECLARE_METATYPE(PelTraceMgrMsgPtr)
