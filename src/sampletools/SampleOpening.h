#pragma once

#include "project/SequenceHandler.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class RAMCsv;

// What the sample editor fills in when it opens: the fields of a new sample
// taken from its sequence's configuration and from the table's last sample,
// and the two refusals a sequence can bring. Pure computation.
class SampleOpening {
public:
    using FieldValues = QList<QPair<QByteArray, QString>>; // column -> value, in the order they are set

    struct NewSample {
        QString sampleName; // the lower-case cruise acronym and "_"
        QString cruise;
        FieldValues instrument; // aa, exp, volimage, pixelsize from the hardware configuration
        // From the table's last row, when it has rows.
        bool fromLastRow = false;
        FieldValues copied; // cruise, ship, comment, stationid, argoid, integrationtime, sampletype, constantdepth
        QString latitude;   // the typed coordinate fields get them (TypedCoordinate)
        QString longitude;
    };

    static NewSample ForNewSample(const SequenceHandler::ConfMap& hwConf, const QString& cruiseAcronym,
                                  const RAMCsv& table);

    // A stored coordinate as the typed coordinate field gets it. The decimal
    // conversion writes a whole degree as "43", a form it does not read: such
    // a value is given back as "43.0", so that the decimal field shows "43"
    // again and the sample can be saved again.
    static QString TypedCoordinate(const QString& stored);

    // Samples are not cut from a sequence recorded without processing ("Save_images" 3).
    static bool SaveImagesForbidden(const SequenceHandler::ConfMap& acqConf);
    // A sequence with records none of which has a pressure.
    static bool AllPressureMissing(const SequenceHandler& sequence);
};
