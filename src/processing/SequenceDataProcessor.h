#pragma once

#include "project/Project.h"

#include <QString>

// Packs the loose image files of a sequence copied by hand from the
// instrument's card (its sub-folders' ".vig" streams and ".raw" frames) into
// the sequence's "images.zip", on the worker thread: one processor per task,
// with its own copy of the project.
class SequenceDataProcessor {
public:
    // Loads the project copy from the folder, without the instrument check.
    SequenceDataProcessor(const QString& projectPath, const QString& sequence);

    // Empty on success, else a warning for the operator: "Sequence not
    // found", "Already zipped" (nothing loose beside the archive), "No Image",
    // "Unable to write images.zip", or how many files were left unpacked
    // (a frame of the wrong size, an unreadable or empty file, a name the
    // archive holds already; each traced). Files still loose beside an
    // existing images.zip are added to its entries. The packed files and the
    // emptied sub-folders are removed only once the archive is complete and
    // read back; a failed run leaves every loose file where it was and the
    // former archive as it was.
    QString ZipVignettes();

    Project project;
    QString sequence;
};
