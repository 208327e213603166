#pragma once

#include <QApplication>
#include <QObject>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `body` from inside the first event loop that `open` runs (a modal
// dialog's), then closes the modal window it found there. Returns whether
// `body` ran. The timer belongs to an object of this call: when `open`
// refuses before any loop runs, it dies here instead of firing later, in
// another test's loop, with this test's locals long gone.
inline bool RunInModalLoop(const std::function<void()>& open, const std::function<void()>& body)
{
    QObject guard;
    bool ran = false;
    QTimer::singleShot(0, &guard, [&] {
        ran = true;
        QWidget* dialog = QApplication::activeModalWidget();
        const auto closeIt = qScopeGuard([dialog] {
            if (dialog)
                dialog->close();
        });
        body();
    });
    open();
    return ran;
}
