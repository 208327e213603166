/*
 * Keeps the recent-projects list in the default settings store, which each call reads and rewrites
 * whole.
 */
#include "mainwindow/RecentProjects.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

QStringList RecentProjects::List()
{
    return QSettings().value(QStringLiteral("recentFiles")).toStringList();
}

void RecentProjects::Add(const QString& path)
{
    if (path.isEmpty())
        return;
    QSettings settings;
    QStringList files = settings.value(QStringLiteral("recentFiles")).toStringList();
    // Removing before prepending keeps each path once, and the trim then drops the oldest beyond
    // MaxCount.
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > MaxCount)
        files.removeLast();
    settings.setValue(QStringLiteral("recentFiles"), files);
}

QString RecentProjects::MenuText(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().dirName() + QLatin1Char('/') + info.fileName();
}
