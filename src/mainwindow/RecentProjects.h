#pragma once

#include <QString>
#include <QStringList>

// The "recentFiles" list of the settings store: project folders, newest
// first, at most MaxCount.
class RecentProjects {
public:
    static constexpr int MaxCount = 25;

    static QStringList List();
    // Moves (or puts) the path at the front; an empty path changes nothing.
    static void Add(const QString& path);
    // "parent/folder", as the "Open Recent" entries read.
    static QString MenuText(const QString& path);
};
