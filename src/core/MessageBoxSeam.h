#pragma once

#include <QMap>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

// Every message box of the program (windows, dialogs, pages) goes through here, so
// that tests can read what would be shown (and answer it) without a modal box.
class MessageBoxSeam {
public:
    struct Request {
        QWidget* parent = nullptr;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;            // main text (the static warning and information boxes)
        QString informativeText; // the self-built boxes leave the main text empty
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QMap<QMessageBox::StandardButton, QString> buttonTexts;
        QString styleSheet;      // the box's own, when it needs one
    };
    using Handler = std::function<QMessageBox::StandardButton(const Request&)>;

    // Shows the box modally (or hands it to the installed handler) and
    // returns the button that closed it.
    static QMessageBox::StandardButton Ask(const Request& request);

    // The two shapes most boxes take.
    static QMessageBox::StandardButton Warning(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static void Information(QWidget* parent, const QString& title, const QString& text);
    static void Critical(QWidget* parent, const QString& title, const QString& text);
    // A box without parent whose text goes in as informative text.
    static void Result(QMessageBox::Icon icon, const QString& title, const QString& informativeText);

    // Tests install a handler; an empty one restores the real boxes.
    static void SetHandler(Handler handler);

    // While the program ends on its own (SIGTERM), no box waits for an
    // operator who is not there: each is traced instead and answered
    // NoButton, which no caller takes for a yes. Before the handler.
    static void SetUnattended(bool unattended);
    static bool Unattended();

    // The box that shows a request, built as Ask opens it, not yet shown.
    static std::unique_ptr<QMessageBox> Make(const Request& request);

private:
    static QMessageBox::StandardButton Show(const Request& request);
};
