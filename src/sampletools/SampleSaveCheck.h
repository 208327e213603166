#pragma once

#include "project/SequenceHandler.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class RAMCsv;

// What a save of the sample editor must pass before anything is written, and
// the questions it asks of the sample header table: which other sample shares
// the chosen images, which image the sequence's samples end at. Pure
// computation over the table and the sequence's records.
class SampleSaveCheck {
public:
    using Fields = std::map<QByteArray, QString>; // column -> field value, in byte order

    struct Input {
        Fields fields;              // every bound column with the value the editor reads for it
        bool timeChosen = false;    // the TIME sample type is checked
        QString constantDepthText;  // the constant depth field as typed
        QString firstText;          // first and last image fields as typed
        QString lastText;
        int row = -1;               // the edited row, -1 for a new sample
        QString cruiseAcronym;
    };

    // Every problem, in the order the checks run (fields in column order, the
    // sample name's uniqueness, the image range, the pressure and flash of the
    // chosen images); empty when the save may go ahead.
    static QStringList Errors(const Input& input, const RAMCsv& table,
                              const std::vector<SequenceHandler::stDataRaw>& records);
    // The errors as the editor's red message label shows them.
    static QString MessageHtml(const QStringList& errors);

    // The "profileid" of the first row other than `row` cut from the same
    // sequence whose image range meets first..last; empty when none does.
    static QString FindOverlappingSample(const RAMCsv& table, int row, const QString& filename,
                                         const QString& firstText, const QString& lastText);

    // The largest "endimg" of the sequence's samples other than the one named,
    // -1 when there is none.
    static int LastProcessedImage(const RAMCsv& table, const QString& filename, const QString& profileId);

    // An image field read as the editor reads it: base 10, 0 when empty or not a number.
    static int ImageNumber(const QString& text);
    // A finite decimal number ("nan" and "inf" are not).
    static bool IsNumber(const QString& text);
};
