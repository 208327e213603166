#include "core/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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

// Asked of the platform each time: the widget's own record of its frame is
// only renewed when the window moves, which a window manager that frames it
// in place never makes it do.
QMargins KnownFrame(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle && window->isVisible() ? handle->frameMargins() : QMargins();
}

// The platform tells a window's frame once the window manager has framed
// the window, after it is shown; some platforms (headless ones) never do.
QMargins Frame(const QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    const QMargins known = KnownFrame(window);
    return known.isNull() ? ScreenFit::AssumedFrame() : known;
}

// Fits a window once, when it is next put on the screen. Known among the
// window's children by its name (it has no meta-object of its own).
class FitWhenExposed : public QObject {
public:
    static constexpr const char* kName = "ScreenFitWhenExposed";

    explicit FitWhenExposed(QWidget* shown)
        : QObject(shown->windowHandle())
        , window(shown)
    {
        setObjectName(QLatin1String(kName));
        parent()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            deleteLater();
            if (window)
                ScreenFit::Fit(window);
        }
        return false;
    }

private:
    QPointer<QWidget> window;
};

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
    // A window manager frames a shown window before it puts it on the
    // screen, keeping its inside where it was put before the frame was
    // known, so that a frame placed by a guess may end above the screen:
    // such a window is placed once it is on the screen, framed by then.
    QWindow* handle = window->windowHandle();
    if (window->isVisible() && handle && !handle->isExposed()) {
        if (!handle->findChild<QObject*>(QLatin1String(FitWhenExposed::kName), Qt::FindDirectChildrenOnly))
            new FitWhenExposed(window);
        return;
    }
    // Where the platform knows no frame, pos() and move() are the frame's
    // place; where it knows it, the window is placed by its inside.
    const bool framed = !KnownFrame(window).isNull();
    const QPoint inside(frame.left(), frame.top());
    const QRect outer(framed ? window->geometry().topLeft() - inside : window->pos(), window->size().grownBy(frame));
    const int x = std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height()));
    if (x == outer.left() && y == outer.top())
        return;
    if (framed)
        window->setGeometry(QRect(QPoint(x, y) + inside, window->size()));
    else
        window->move(x, y);
}

void ScreenFit::Show(QWidget* window)
{
    Fit(window);
    window->show();
    Fit(window);
}
