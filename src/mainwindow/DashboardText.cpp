#include "mainwindow/DashboardText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

DashboardText::Gauge DashboardText::StorageGauge(const QStringList& hwInfo, const std::string& model)
{
    Gauge g;
    const int k = model == "HF" ? 1 : 2;
    if (hwInfo.size() <= k + 1)
        return g;
    // Any text may stand there: a figure that is not finite is no figure to show.
    const double total = hwInfo.at(k).toDouble();
    const double remaining = hwInfo.at(k + 1).toDouble();
    if (!std::isfinite(total) || !std::isfinite(remaining))
        return g;
    g.known = true;
    const double percent = total > 0 ? remaining * 100 / total : 0;
    g.percent = static_cast<int>(std::clamp(percent, 0.0, 100.0));
    g.text = QStringLiteral("%1 / %2 GB")
                 .arg(remaining / 1024, 0, 'f', 3)
                 .arg(total / 1024, 0, 'f', 3);
    return g;
}

DashboardText::JobLine DashboardText::AsyncTaskLine(int pendingCount, const QString& statusText)
{
    JobLine line;
    if (pendingCount != 0)
        line.text = QStringLiteral("Pending:") + QString::number(pendingCount) + QStringLiteral(" / ");
    line.text += statusText;
    // The colour is the status's own: a count of pending jobs before it
    // never hides a warning, and a failed task (which never ends "done!!")
    // keeps the running colour.
    if (statusText.startsWith(QLatin1String("Warn")))
        line.style = QStringLiteral("background-color:yellow;color:black;");
    else if (statusText.endsWith(QLatin1String("done!!")))
        line.style = QStringLiteral("background-color:#1b5e20;color:#ffffff;");
    else
        line.style = QStringLiteral("background-color:#5d79b6;color:#ffffff;");
    return line;
}

bool DashboardText::IsZem6Folder(const QString& folderPath)
{
    const QString name = QFileInfo(QDir::cleanPath(folderPath)).fileName();
    return name.left(5).toLower() == QLatin1String("zem6_");
}
