#pragma once

#include "processing/ContourMeasure.h"
#include "processing/VignetteFeatures.h"

#include <QByteArray>
#include <QString>

// The object table of a sample's vignette archive, in the tab-separated
// form the vindrel web application imports: a line of column names, a line
// of column types, then one line per measured vignette, every line ended by
// CR LF, text in Latin-1.
class VindrelTable {
public:
    // The name and type lines, with or without the eight settings columns
    // (123 or 115 columns).
    static QByteArray NameLine(bool withSettings);
    static QByteArray TypeLine(bool withSettings);

    // The 66 measure cells, each preceded by a tab.
    static QByteArray MeasureCells(const ContourMeasure& blob, const VignetteFeatures& f);

    // A text cell in Latin-1; a tab, CR or LF would shift the columns and
    // becomes a blank.
    static QByteArray Text(const QString& value);
    static QByteArray Text(const QByteArray& latin1);
    // A decimal measure: six significant digits, "nan" for no number.
    static QByteArray Dec(double value);
};
