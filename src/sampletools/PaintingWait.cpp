/*
 * Runs work on a helper thread while a local event loop, excluding user input, keeps the GUI
 * thread painting. Any exception from the work is caught on that thread and rethrown on the
 * caller's thread after join.
 */
#include "sampletools/PaintingWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <exception>
#include <thread>

namespace PaintingWait {

void Run(const std::function<void()>& work)
{
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued: it reaches the loop even before exec has started.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

void Paint()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace PaintingWait
