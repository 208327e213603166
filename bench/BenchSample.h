#pragma once

#include "project/RAMCsv.h"

#include <QFile>
#include <QString>

// The vignette settings and the one sample row ("bench", every frame of the
// sequence) that the image benches process; false when a file cannot be written.
inline bool WriteBenchSample(const QString& dir, const QString& seq, int frames)
{
    QFile settings(dir + "/config/compute_vignette.txt");
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("[vignette]\r\nscalebarsize_mm=1\r\n");
    settings.close();
    RAMCsv meta(";");
    meta.SetColumns({ "profileid", "filename", "firstimage", "endimg", "constantdepth" });
    const uint32_t row = meta.AddRow();
    meta.SetValue(row, "profileid", "bench");
    meta.SetValue(row, "filename", seq);
    meta.SetValue(row, "firstimage", "0");
    meta.SetValue(row, "endimg", QString::number(frames - 1));
    return meta.SaveFile(dir + "/meta/zem6_header_sn000042lp_2021_bench.txt");
}
