// Shows a window taller than the screen through ScreenFit, as the program
// shows its plots and parameter viewers, on the X display of its environment
// where a window manager runs, and prints where the window manager framed it:
// "frame <x> <y> <w> <h> area <x> <y> <w> <h>" (the screen's available area).
// Usage: screenfit_helper owned|alone
// "owned": a dialog of the shown main window (the parameter viewers);
// "alone": a window of its own (the plots).
#include "core/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdio>

namespace {

// Shown and framed: the window manager has taken the window in hand.
bool WaitFramed(QWidget* w)
{
    return QTest::qWaitFor(
        [w] {
            const QWindow* handle = w->windowHandle();
            return handle && handle->isExposed() && !handle->frameMargins().isNull();
        },
        60000);
}

int Fail(const char* why)
{
    std::fprintf(stderr, "screenfit_helper: %s\n", why);
    return 1;
}

}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QApplication app(argc, argv);
    const bool owned = qstrcmp(argv[1], "owned") == 0;
    QMainWindow main;
    main.resize(1090, 706);
    main.show();
    if (!WaitFramed(&main))
        return Fail("the main window was never framed: no window manager runs");
    QDialog dialog(owned ? &main : nullptr);
    if (!owned)
        dialog.setWindowFlags(Qt::Window);
    dialog.resize(1018, 900);
    ScreenFit::Show(&dialog);
    if (!QTest::qWaitForWindowExposed(&dialog, 60000))
        return Fail("the window was never shown");
    // A window manager handles a program's requests in their order: once a
    // window shown later is framed, every move asked for the first is done,
    // and the program has heard where it ended.
    QWidget later;
    later.resize(100, 100);
    later.show();
    if (!WaitFramed(&later))
        return Fail("the later window was never framed");
    QCoreApplication::processEvents();
    const QRect frame = dialog.windowHandle()->frameGeometry();
    const QRect area = dialog.screen()->availableGeometry();
    std::printf("frame %d %d %d %d area %d %d %d %d\n", frame.x(), frame.y(), frame.width(), frame.height(), area.x(),
                area.y(), area.width(), area.height());
    return 0;
}
