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

    // The current local time, for stamping a record. Carried as a fixed
    // offset from UTC: a local-time lookup takes a process-wide lock and
    // costs microseconds, so the offset is looked up once a minute per thread
    // (offsets only change on whole minutes).
    static QDateTime Now()
    {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        thread_local qint64 minute = -1;
        thread_local int offsetSecs = 0;
        if (ms / 60000 != minute) {
            minute = ms / 60000;
            offsetSecs = QDateTime::fromMSecsSinceEpoch(minute * 60000, Qt::LocalTime).offsetFromUtc();
        }
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsetSecs);
    }
};

using PelTraceMgrMsgPtr = QSharedPointer<PelTraceMgrMsg>;

Q_DECLARE_METATYPE(PelTraceMgrMsg)
Q_DECLARE_METATYPE(PelTraceMgrMsgPtr)
