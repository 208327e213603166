#pragma once

#include "project/Project.h"

#include <QString>

// Turns one sample of a project (a row of its sample header table) into its
// export archives, on the worker thread: one processor per task, with its
// own copy of the project.
class SampleDataProcessor {
public:
    // Loads the project copy from the folder (no instrument check), finds the
    // sample's row and makes its export folder vindata/<sample id>.
    SampleDataProcessor(const QString& projectPath, const QString& sampleId);

    // Writes the particle archive vindata/<id>/<id>_Particule.zip; false after
    // an Error trace, the former archive then being as it was.
    bool ProcessData();

    // The smallest object area in pixels for an equivalent spherical diameter
    // in micrometres; 0 (no lower limit) when the calibration gives no finite
    // number, never more than INT_MAX.
    static int GetMinPixelArea(double sizeMicrometres, double aa, double exp);

    Project project;
    QString sampleId;
    QString particuleZipPath;
    QString imagesZipPath;
    int sampleRow = -1;
    // Why the sample id cannot name a folder ("", "..", a '/'...); empty when
    // it is a plain name. A refused id stops every operation: nothing is
    // written, the zip paths stay empty.
    QString refusedId;
};
