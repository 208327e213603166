#include "core/MessageBoxSeam.h"

#include "core/PelTraceMgrDispatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<bool> g_Unattended { false };

MessageBoxSeam::Handler& CurrentHandler()
{
    static MessageBoxSeam::Handler handler;
    return handler;
}

void OkBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    MessageBoxSeam::Request r;
    r.parent = parent;
    r.icon = icon;
    r.title = title;
    r.text = text;
    MessageBoxSeam::Ask(r);
}

// A message box is as wide as its texts, and its own allowance for the
// title (50 px beside it in the plain font) is less than a desktop's frame
// takes for its bold title, its icon and its three buttons: a short text
// under a long title elided the title ("Time ...Result"). A spacer as wide
// as the frame needs, across the box's layout, keeps the box that wide
// whenever the box sizes itself.
void KeepTitleRoom(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || box.windowTitle().isEmpty())
        return;
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    int room = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 160;
    if (const QScreen* screen = box.screen())
        room = std::min(room, screen->availableGeometry().width() * 9 / 10);
    // The layout's margins are part of the box's width.
    const QMargins margins = grid->contentsMargins();
    room -= margins.left() + margins.right();
    grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}
}

QMessageBox::StandardButton MessageBoxSeam::Ask(const Request& request)
{
    if (Unattended()) {
        const QString text = request.text.isEmpty() ? request.informativeText : request.text;
        PelTraceMgrDispatcher::Instance()->Trace(PelTraceMgrLevel::Warning, QStringLiteral("MessageBox"),
                                                 QStringLiteral("Not shown, the program is ending: %1: %2")
                                                     .arg(request.title.trimmed(), text));
        return QMessageBox::NoButton;
    }
    const Handler& handler = CurrentHandler();
    return handler ? handler(request) : Show(request);
}

QMessageBox::StandardButton MessageBoxSeam::Warning(QWidget* parent, const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    Request r;
    r.parent = parent;
    r.icon = QMessageBox::Warning;
    r.title = title;
    r.text = text;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return Ask(r);
}

void MessageBoxSeam::Information(QWidget* parent, const QString& title, const QString& text)
{
    OkBox(parent, QMessageBox::Information, title, text);
}

void MessageBoxSeam::Critical(QWidget* parent, const QString& title, const QString& text)
{
    OkBox(parent, QMessageBox::Critical, title, text);
}

void MessageBoxSeam::Result(QMessageBox::Icon icon, const QString& title, const QString& informativeText)
{
    Request r;
    r.icon = icon;
    r.title = title;
    r.informativeText = informativeText;
    Ask(r);
}

void MessageBoxSeam::SetHandler(Handler handler)
{
    CurrentHandler() = std::move(handler);
}

void MessageBoxSeam::SetUnattended(bool unattended)
{
    g_Unattended = unattended;
}

bool MessageBoxSeam::Unattended()
{
    return g_Unattended;
}

std::unique_ptr<QMessageBox> MessageBoxSeam::Make(const Request& request)
{
    auto box = std::make_unique<QMessageBox>(request.icon, request.title, request.text, request.buttons, request.parent);
    if (!request.informativeText.isEmpty())
        box->setInformativeText(request.informativeText);
    if (!request.styleSheet.isEmpty())
        box->setStyleSheet(request.styleSheet);
    if (request.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(request.defaultButton);
    for (auto it = request.buttonTexts.cbegin(); it != request.buttonTexts.cend(); ++it) {
        if (QAbstractButton* button = box->button(it.key()))
            button->setText(it.value());
    }
    // Last: the setters above rebuild the box's layout.
    KeepTitleRoom(*box);
    return box;
}

QMessageBox::StandardButton MessageBoxSeam::Show(const Request& request)
{
    const std::unique_ptr<QMessageBox> box = Make(request);
    return static_cast<QMessageBox::StandardButton>(box->exec());
}
