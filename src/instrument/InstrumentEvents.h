#pragma once

#include <QObject>

// How the instrument layer tells the rest of the program what it changed,
// without knowing who listens: the open project passes these on as its own
// signals. Emitted in the thread that made the change.
class InstrumentEvents : public QObject {
    Q_OBJECT
public:
    static InstrumentEvents* Instance();

signals:
    // The current configuration was read from the instrument, programmed into
    // it or cleared.
    void SensorModeUpdated();
    // The file channel waits (true), or no longer waits (false), for answers
    // the instrument still owes, or restarts its processing unit to drop
    // them, before its next request.
    void LateAnswerWait(bool waiting);

private:
    InstrumentEvents() = default;
};
