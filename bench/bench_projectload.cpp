// Time from Project::Load to ProjectLoaded on a large project: 5 000 samples
// in the sample header table and 2 000 sequence folders under raw/.
#include "project/Project.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir root;
    const QString dir = root.path() + "/zem6_sn000008lp_2021_bench";
    for (const char* sub : { "config", "meta", "raw", "vindata" })
        QDir().mkpath(dir + "/" + sub);
    // Creates 2 000 sequence folders, each holding an empty data file named after it, e.g.
    // raw/20210612-100000/20210612-100000_data.txt. The file is created by open() and closed when
    // data leaves scope.
    for (int i = 0; i < 2000; ++i) {
        const QString seq = QString("%1/raw/20210612-%2").arg(dir).arg(100000 + i);
        QDir().mkpath(seq);
        QFile data(seq + "/" + QFileInfo(seq).fileName() + "_data.txt");
        data.open(QIODevice::WriteOnly);
    }
    Project writer;
    writer.Load(dir, true);
    for (int i = 0; i < 5000; ++i) {
        const uint32_t r = writer.meta.AddRow();
        writer.meta.SetValue(r, "cruise", "bench");
        // Sample i uses folder i % 2000, so samples 0, 2000 and 4000 share the first folder.
        writer.meta.SetValue(r, "filename", QString("20210612-%1").arg(100000 + i % 2000));
        writer.meta.SetValue(r, "profileid", QString("sample_%1").arg(i));
        writer.meta.SetValue(r, "latitude", "43.6833");
        writer.meta.SetValue(r, "longitude", "7.3167");
        writer.meta.SetValue(r, "comment", QString::fromUtf8("45°N, 200µm"));
        writer.meta.SetValue(r, "stationid", QString("st%1").arg(i % 40));
        writer.meta.SetValue(r, "sampletype", "P");
    }
    writer.meta.SaveFile(writer.GetMetaHeaderPath());

    // A separate project is timed; the writer only filled and saved the sample table.
    Project project;
    qint64 loadedAt = 0;
    QElapsedTimer clock;
    QObject::connect(&project, &Project::ProjectLoaded, [&] { loadedAt = clock.nsecsElapsed(); });
    std::vector<double> ms;
    // The clock restarts each run, and loadedAt is read as soon as Load returns, so each figure is
    // the time to the last ProjectLoaded seen by then.
    for (int run = 0; run < 20; ++run) {
        clock.start();
        project.Load(dir, false); // as the main window does; no instrument is connected
        ms.push_back(loadedAt / 1e6);
    }
    // With 20 sorted runs, the median printed is ms[10], the upper middle.
    std::sort(ms.begin(), ms.end());
    std::printf("Project::Load to ProjectLoaded, %d samples, 2000 sequence folders: "
                "min %.1f ms, median %.1f ms, max %.1f ms (%zu runs)\n",
                int(project.meta.rows.size()), ms.front(), ms[ms.size() / 2], ms.back(), ms.size());
    // Exits with 1 unless all 5 000 rows came back.
    return project.meta.rows.size() == 5000 ? 0 : 1;
}
