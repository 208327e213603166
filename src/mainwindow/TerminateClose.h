#pragma once

#include <QObject>

#include <functional>

// The program's end on SIGTERM (the computer shutting down, kill): it ends
// with code 0 whatever window, dialog or nested modal loop is open, and no
// box waits on the way for an operator who is not there. The worker stops
// as the stop action stops it ("Process Images" at once, keeping the former
// archive; any other task at its end) and drops its queued tasks; the
// program quits once the worker is idle, and main's normal exit writes the
// last lines of the logs. From the SIGTERM on, every box is traced instead
// of shown, until the process ends.
class TerminateClose : public QObject {
    Q_OBJECT
public:
    using QuitFn = std::function<void(int code)>;

    // Watches SIGTERM while this object lives. quit ends the program
    // (tests pass their own).
    explicit TerminateClose(QuitFn quit = &TerminateClose::QuitApplication);
    // After a SIGTERM ended the program, writes its closing line to the log.
    ~TerminateClose() override;

    // What a SIGTERM starts; a later one changes nothing.
    void Begin();
    bool Ending() const { return ending; }

    // Ends every event loop of the GUI thread, nested ones included: an
    // open form or box returns from its exec() at once.
    static void QuitApplication(int code);

private slots:
    void QuitWhenIdle();

private:
    QuitFn quit;
    bool ending = false;
    bool quitting = false;
};
