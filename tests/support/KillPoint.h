#pragma once

#include "core/FileSync.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <mutex>

// Stops an operation at one of the steps that FileSync reports (the flush of
// what is about to take a name, the rename itself just before it happens,
// the flush of the folder just after it), as the end of the program there
// would: the step throws KillPoint::Killed, which nothing in the program
// catches but the worker's guard, and nothing after it runs. Without a step
// to stop at it only counts them, so that a test can reach each in turn.
class KillPoint {
public:
    struct Killed {};

    // Stops at the step numbered at (from 0); -1 never stops.
    explicit KillPoint(int at = -1) : stopAt(at) { Install(); }
    // Stops just before something is renamed to the path renamedTo.
    explicit KillPoint(const QString& renamedTo) : target(Clean(renamedTo)) { Install(); }
    ~KillPoint() { FileSync::SetObserver(nullptr); }
    KillPoint(const KillPoint&) = delete;
    KillPoint& operator=(const KillPoint&) = delete;

    int Steps() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
    bool Fired() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return fired;
    }

private:
    void Install()
    {
        // A worker's task is stopped on the worker's thread.
        FileSync::SetObserver([this](FileSync::Step step, const QString&, const QString& to) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (fired)
                    return;
                const bool stop = target.isEmpty() ? steps == stopAt
                                                   : step == FileSync::Step::Rename && Clean(to) == target;
                ++steps;
                if (!stop)
                    return;
                fired = true;
            }
            throw Killed();
        });
    }
    static QString Clean(const QString& path)
    {
        return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }

    mutable std::mutex mutex;
    int stopAt = -1;
    QString target;
    int steps = 0;
    bool fired = false;
};
