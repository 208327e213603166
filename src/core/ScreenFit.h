#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Keeps a top-level window on the screen it opens on: a window larger than
// the screen's available area (a laptop's 1366x768) is shrunk into it, its
// tables and charts scrolling or scaling, and one that reaches out of it is
// moved inside, its frame included. A window that fits keeps its size.
class ScreenFit {
public:
    // Fits the window and shows it.
    static void Show(QWidget* window);
    // Fits the window as it stands: before show() or exec(), it is sized for
    // the screen it will open on (a dialog's show then places it inside);
    // once shown, it is also moved inside, as soon as it is on the screen
    // and framed by the window manager.
    static void Fit(QWidget* window);
    // The available area of the screen the window opens on.
    static QRect AvailableArea(const QWidget* window);
    // The frame a window manager draws around a window (title bar above),
    // counted on until the platform tells the window's own.
    static QMargins AssumedFrame() { return { 4, 32, 4, 4 }; }
};
