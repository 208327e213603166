#pragma once

#include "core/MessageBoxSeam.h"

#include <QList>
#include <QStringList>

// Every box the program would show while it lives, answered from a script
// (Ok when it runs out) instead of a modal box.
struct BoxCapture {
    QList<MessageBoxSeam::Request> shown;
    QList<QMessageBox::StandardButton> answers;

    BoxCapture()
    {
        MessageBoxSeam::SetHandler([this](const MessageBoxSeam::Request& r) {
            shown << r;
            return answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
        });
    }
    ~BoxCapture() { MessageBoxSeam::SetHandler(nullptr); }
    BoxCapture(const BoxCapture&) = delete;
    BoxCapture& operator=(const BoxCapture&) = delete;

    QStringList titles() const
    {
        QStringList t;
        for (const auto& r : shown)
            t << r.title;
        return t;
    }
    // The text a box shows, whichever of its two fields holds it.
    static QString textOf(const MessageBoxSeam::Request& r) { return r.text.isEmpty() ? r.informativeText : r.text; }
};
