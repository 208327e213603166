#include "core/MessageBoxSeam.h"

#include <QAbstractButton>
#include <QPushButton>

namespace {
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
}

QMessageBox::StandardButton MessageBoxSeam::Ask(const Request& request)
{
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
    return box;
}

QMessageBox::StandardButton MessageBoxSeam::Show(const Request& request)
{
    const std::unique_ptr<QMessageBox> box = Make(request);
    return static_cast<QMessageBox::StandardButton>(box->exec());
}
