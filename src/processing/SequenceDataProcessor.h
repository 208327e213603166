#pragma once

#include "project/Project.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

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
    // "Unable to write images.zip: " and why, or "images.zip cannot be
    // read: " and why, with the loose files not added (failed is set for
    // both), or how many files were left unpacked
    // (a frame of the wrong size, an unreadable or empty file, a name the
    // archive holds already with other content; each traced). Files still
    // loose beside an existing images.zip are added to its entries; one the
    // archive already holds as packing would store it (a run cut before its
    // removals) is removed as packed. The packed files and the
    // emptied sub-folders are removed only once the archive is complete and
    // read back; a failed run leaves every loose file where it was and the
    // former archive as it was. With nothing loose, the empty sub-folders
    // named as the top folders of the archive's entries (left by a run cut
    // before it removed them) are removed, and a run that removed any ends
    // as the cut run would have: empty, with no error traced.
    QString ZipVignettes();

    Project project;
    QString sequence;
    // Set by a run whose archive could not be written: its result is the
    // reason of a failure, not a warning.
    bool failed = false;

private:
    // Removes the packed files and the emptied sub-folders once the archive
    // holds them; the run's result.
    QString RemovePacked(const QString& dir, const QStringList& files, const QStringList& folders, int left,
                         const QElapsedTimer& timer);
};
