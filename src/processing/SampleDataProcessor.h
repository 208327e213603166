#pragma once

#include "project/Project.h"
#include "core/VerifiedZip.h"
#include "core/ZipEntryWriter.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class QIODevice;
class QuaZipFile;
class SequenceHandler;
class VignetteSettings;

// Turns one sample of a project (a row of its sample header table) into its
// export archives, on the worker thread: one processor per task, with its
// own copy of the project.
class SampleDataProcessor {
public:
    // Loads the project copy from the folder (no instrument check), finds the
    // sample's row and makes its export folder vindata/<sample id>; nothing
    // is made when the folder is no project (removed since, say).
    SampleDataProcessor(const QString& projectPath, const QString& sampleId);

    // Writes the particle archive vindata/<id>/<id>_Particule.zip; false after
    // an Error trace, with why in error, the former archive then being as it
    // was.
    bool ProcessData();

    // Writes the vignette archive vindata/<id>/<id>_Images.zip: every object
    // of the sample's images as a PNG, the object table and the project's
    // vignette settings. The frames are measured on several threads (see
    // threads) and written in one order, so the archive's entries and the
    // table are the same whatever the number of threads. False after an
    // Error trace, with why in error, or after a run stopped by cancelled
    // (error then empty); the former archive is then as it was.
    bool ProcessImages();

    // What the measuring of one source entry gives, held until its turn to
    // be written: its vignettes in the order found and its Warnings.
    struct EntryOutput {
        struct Vignette {
            QByteArray pngName;
            // Deflated on the measuring thread when it could be (the PNG is
            // then dropped), else written from png.
            std::vector<unsigned char> png;
            ZipEntryWriter::Deflated deflated;
            QByteArray line;
        };
        std::vector<Vignette> vignettes;
        std::vector<QString> warnings;
        // False when the entry could not be selected or opened: it is then
        // neither counted nor written.
        bool opened = false;
    };
    // One source entry of the sequence's images.zip (a PNG frame, a frame
    // record or a vignette stream): its measured vignettes (PNG and table
    // line) go into out. False after a Warning, kept in out. Reads only what
    // the run does not change, so several entries may be measured at once.
    bool Process1File(const QByteArray& entryName, QuaZipFile& source, EntryOutput& out,
                      const SequenceHandler& sequence, const QByteArray& samplePart, int recordIndex) const;

    // How many threads measure a sample's frames in ProcessImages; 0 takes
    // one per core the process may run on, 1 measures on the calling thread
    // alone.
    int threads = 0;
    // Asked between entries, from any of the run's threads: true stops the
    // run, which then fails with the former archive kept. Empty: never.
    std::function<bool()> cancelled;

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
    // Why the last ProcessData or ProcessImages failed, as its Error trace
    // says it after the operation's name: what the task's row shows.
    QString error;

private:
    // Traces the failure of operation and keeps why in error; false.
    bool Fail(const char* operation, const QString& why);
    // The sample row's cell; empty when the table has no such column.
    QString Cell(const QString& column) const;
    // The sample's range of records: a first outside the sequence becomes 0;
    // false when the last is not inside it (first and last then say what
    // was found).
    bool ImageRange(const SequenceHandler& sequence, int& first, int& last) const;
    // The columns of an object table line from process_id to the end, each
    // preceded by a tab; the same for every line of a run.
    QByteArray SamplePart(const VignetteSettings* settings, const SequenceHandler& sequence) const;
};
