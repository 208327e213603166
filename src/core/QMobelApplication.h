#pragma once

#include <QApplication>
#include <QPointer>

#include <functional>

// The application object. Catches every exception that escapes the handling
// of an event, in any thread, shows it in a box on the GUI thread and lets
// the event loop go on.
class QMobelApplication : public QApplication {
    Q_OBJECT
public:
    // Shows the unhandled-exception box in place of the real modal box (tests).
    using BoxHook = std::function<void(const QString& caption, const QString& text)>;

    // Also puts LC_NUMERIC back to "C", which Qt has just set from the environment.
    QMobelApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The application-wide style sheet: push buttons styled by the words
    // "btBlue", "btGreen" and "btOrange" in their statusTip or accessibleDescription.
    // Disabled, all three are drawn grey (the forms that style their own
    // buttons use the same two colours).
    static QString StyleSheet();
    static constexpr const char* kDisabledBackground = "#d6d6d6";
    static constexpr const char* kDisabledText = "#8c8c8c";

    // A SIGTERM (the system's shutdown, kill) calls onTerminate on the GUI
    // thread, from its event loop (a nested one too), once for the signals
    // that arrived since the last call. Once context is gone SIGTERM ends
    // the program as the system's default does; when one came while it
    // lived, the program is ending on it and later ones are ignored.
    static void WatchTerminate(QObject* context, std::function<void()> onTerminate);
    // Whether a SIGTERM waits in the signal pipe, not yet taken by the event loop.
    static bool TerminatePending();
    // Whether a SIGTERM came while the watcher lives, taken by the event loop
    // or not. Work that holds the GUI thread for long, step after step (a
    // console command's list of files, a run of merges), ends with the step
    // under way when it holds, so that the program can end.
    static bool Terminating();

    // The window that owns the box (the main window while it exists).
    static void SetBoxOwner(QWidget* owner);
    // The main window while it exists (the parent of the viewers it opens).
    static QWidget* BoxOwner();
    static void SetBoxHook(BoxHook hook);

    // Texts of the box for the exception being handled; call inside a catch block.
    static QString CurrentExceptionText();
    QString BoxCaption() const;

private:
    // On the GUI thread shows the box at once; from another thread traces the
    // text and hands the box to the GUI thread (no widget may exist elsewhere).
    // While the program ends on its own (SIGTERM) it traces the text and
    // shows no box.
    void ReportUnhandled(const QString& text);
    static void ShowBox(const QString& caption, const QString& text);

    static QPointer<QWidget> boxOwner;
    static BoxHook boxHook;
};
