#pragma once

#include "project/Project.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

// The processing fixture project (tests/fixtures/processing): a depth and a
// time sequence, the sample table of three samples and the cruise
// information. Needs zem_project.
namespace ProcessingFixture {

inline const QString& Folder()
{
    static const QString name = QStringLiteral("zem6_snzem6lp0042_2021_leg2");
    return name;
}

inline QString Dir()
{
    return QStringLiteral(ZEM_FIXTURES_DIR "/processing/");
}

// Copies the project below parent and returns its path.
inline QString Make(const QString& parent)
{
    const QString path = parent + QLatin1Char('/') + Folder();
    for (const char* sub : { "/config", "/meta", "/raw/depthseq", "/raw/timeseq" })
        QDir().mkpath(path + QLatin1String(sub));
    const QMap<QString, QString> files {
        { "depthseq_data.txt", "/raw/depthseq/depthseq_data.txt" },
        { "timeseq_data.txt", "/raw/timeseq/timeseq_data.txt" },
        { "header.txt", "/meta/zem6_header_snzem6lp0042_2021_leg2.txt" },
        { "cruise_info.txt", "/config/cruise_info.txt" },
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (!QFile::copy(Dir() + it.key(), path + it.value()))
            qFatal("cannot copy the fixture %s", qPrintable(it.key()));
    return path;
}

// Sets cells of one row of the project's sample table, on disk.
inline bool SetCells(const QString& path, uint32_t row, const QMap<QString, QString>& cells)
{
    Project p;
    p.Load(path, true);
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        p.meta.SetValue(row, it.key(), it.value());
    return p.meta.SaveFile(p.GetMetaHeaderPath());
}

} // namespace ProcessingFixture
