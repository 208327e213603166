/*
 * Turns a sequence's raw records into chart series and texts. Build files each record index under
 * lit (flag '1') or black images, with both counts, beside a pressure curve over all images.
 * Describe and PointerText word one image for the form and for the pointer.
 */
#include "sampletools/SampleChartData.h"

#include "processing/NumberFormat.h"

SampleChartData::Series SampleChartData::Build(const std::vector<SequenceHandler::stDataRaw>& records)
{
    Series s;
    const int n = int(records.size());
    for (QVector<double>* v : { &s.allKeys, &s.pressures, &s.litKeys, &s.litCount1, &s.litCount2, &s.blackKeys,
                                &s.blackCount1, &s.blackCount2 })
        v->reserve(n);
    for (int i = 0; i < n; ++i) {
        const SequenceHandler::stDataRaw& r = records[size_t(i)];
        s.allKeys.append(i);
        // The value is negated, so a pressure of 12.5 is plotted at -12.5.
        s.pressures.append(-r.pressure); // a missing pressure stays NaN: a gap in the curve
        // Any flag other than '1' goes to the black series.
        if (r.flag == '1') {
            s.litKeys.append(i);
            s.litCount1.append(r.refCount1);
            s.litCount2.append(r.refCount2);
        } else {
            s.blackKeys.append(i);
            s.blackCount1.append(r.refCount1);
            s.blackCount2.append(r.refCount2);
        }
    }
    return s;
}

SampleChartData::ImageInfo SampleChartData::Describe(const std::vector<SequenceHandler::stDataRaw>& records, int image)
{
    ImageInfo info;
    // An image out of range, negative included, returns info with every text empty.
    if (image < 0 || image >= int(records.size()))
        return info;
    const SequenceHandler::stDataRaw& r = records[size_t(image)];
    info.pressure = FormatGeneral(r.pressure, 6);
    info.count1 = QString::number(r.refCount1);
    info.count2 = QString::number(r.refCount2);
    // Here only '0' is called BLACK, whereas Build files every flag except '1' as black.
    info.kind = r.flag == '0' ? QStringLiteral("BLACK") : QStringLiteral("DATA");
    info.key = QString::fromLatin1(r.key);
    return info;
}

int SampleChartData::ImageAt(double key, double lastPressureKey, const std::array<Point, 5>& points)
{
    // For example, with lastPressureKey 99, keys from 0 to 100 inclusive give the pressure point's
    // image, and any other key gives -1.
    return key >= 0 && key <= lastPressureKey + 1.0 ? points[0].key : -1;
}

QString SampleChartData::PointerText(int image, const std::array<Point, 5>& points,
                                     const std::array<QString, 5>& graphNames,
                                     const std::vector<SequenceHandler::stDataRaw>& records)
{
    // A negative image, such as the -1 from ImageAt, yields an empty text.
    if (image < 0)
        return QString();
    QString text = QStringLiteral("Image # %1 ").arg(image);
    if (image < int(records.size()))
        text += QStringLiteral("Time : ") + QString::fromLatin1(records[size_t(image)].key) + QLatin1Char(' ');
    // The pressure graph's point is a black image when the black graph holds the same one.
    const bool black = points[0].key == points[2].key;
    // Point 2 is the black graph, so when it matches the pressure point the counts come from
    // points 2 and 4, and the closest DATA counts from points 1 and 3; otherwise the two pairs
    // swap.
    const int shown = black ? 2 : 1;
    const int other = black ? 1 : 2;
    text += QStringLiteral("(%1) : PRESSURE (db)= %2, COUNTS %3=%4, %5=%6")
                .arg(black ? QStringLiteral("BLACK") : QStringLiteral("DATA"))
                .arg(points[0].value)
                .arg(graphNames[size_t(shown)])
                .arg(points[size_t(shown)].value)
                .arg(graphNames[size_t(shown + 2)])
                .arg(points[size_t(shown + 2)].value);
    text += QStringLiteral(", COUNTS of closest %1 #%2 %3=%4, %5=%6")
                .arg(black ? QStringLiteral("DATA") : QStringLiteral("BLACK"))
                .arg(points[size_t(other)].key)
                .arg(graphNames[size_t(other)])
                .arg(points[size_t(other)].value)
                .arg(graphNames[size_t(other + 2)])
                .arg(points[size_t(other + 2)].value);
    return text;
}
