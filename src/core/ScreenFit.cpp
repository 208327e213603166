#include "core/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// A window not yet shown opens on the screen of the window it belongs to.
QScreen* ScreenOf(const QWidget* window)
{
    if (!window->isVisible()) {
        if (const QWidget* parent = window->parentWidget(); parent && parent->window()->isVisible())
            return parent->window()->screen();
    }
    QScreen* screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

QMargins KnownFrame(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return { inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
             frame.bottom() - inner.bottom() };
}

// The platform tells a window's frame once it has shown the window, and
// some (headless ones) never do.
QMargins Frame(const QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    const QMargins known = KnownFrame(window);
    return known.isNull() ? ScreenFit::AssumedFrame() : known;
}

}

QRect ScreenFit::AvailableArea(const QWidget* window)
{
    QScreen* screen = ScreenOf(window);
    return screen ? screen->availableGeometry() : QRect();
}

void ScreenFit::Fit(QWidget* window)
{
    window = window->window();
    // The window manager places a maximised window's frame itself.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QRect area = AvailableArea(window);
    if (area.isEmpty())
        return;
    const QMargins frame = Frame(window);
    const QSize room = area.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Never below the minimum its layout sets: the contents that can give up
    // room (tables, charts) scroll or scale.
    const QSize size = window->size().boundedTo(room);
    if (size != window->size())
        window->resize(size);
    // A dialog not yet shown is placed by its show.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Moved))
        return;
    // pos() and move() are the frame's place: where the platform knows no
    // frame, the window manager will put its frame there.
    const QRect outer(window->pos(), window->size().grownBy(frame));
    const int x = std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height()));
    if (x == outer.left() && y == outer.top())
        return;
    window->move(x, y);
}

void ScreenFit::Show(QWidget* window)
{
    Fit(window);
    window->show();
    Fit(window);
}
