#pragma once

#include <QString>

#include <string>

// One instrument, one exchange at a time: each whole operation on the
// instrument (an identification, a configuration read or programming, a file
// list, a download, a console command, a live frame) holds this process-wide
// lock. It is reentrant, so an operation may call others on the same thread.
// An answer cut on a line that never goes quiet ends the operation of the
// thread that holds it; the next one to take the lock starts afresh.
//
// The GUI thread never waits for it: there the lock is only tried, and an
// operation that does not get it refuses with BusyText(). Other threads (the
// worker) wait for it.
class InstrumentLock {
public:
    enum class Mode {
        Auto, // Try on the GUI thread, Wait elsewhere
        Try,
        Wait
    };

    explicit InstrumentLock(Mode mode = Mode::Auto);
    ~InstrumentLock();
    InstrumentLock(const InstrumentLock&) = delete;
    InstrumentLock& operator=(const InstrumentLock&) = delete;

    bool owns() const { return held; }
    explicit operator bool() const { return held; }

    // "The instrument is busy with a download; try again when it ends."
    static QString BusyText();
    static std::string BusyTextStd();

private:
    bool held = false;
};
