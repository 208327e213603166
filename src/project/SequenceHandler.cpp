/*
 * Loads one sequence's data file, <project>/raw/<name>/<name>_data.txt, into a record per line
 * plus the hardware and acquisition configuration lines. ReadDataFile reads the file in 4 MiB
 * blocks, cuts it into lines and lets stDataRaw::InitFromString sort each into a configuration
 * line, kept as raw text, or a measurement record with its key, two numbers, a flag and its data
 * text. For measurement records it picks the two reference size classes from the first record
 * holding two readable items and notes their counts; keyIndex maps each key to its record. Class
 * tables and configuration maps are parsed only on request, from the kept text.
 */
#include "project/SequenceHandler.h"

#include "project/Project.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Names of the hardware line's fields after its leading tag, in field order; ParseConf pairs field
// i+1 with name i.
const QList<QByteArray>& HwConfNames()
{
    static const QList<QByteArray> names {
        "Camera_ref", "Acquisition_mode", "Default_acquisition_configuration",
        "Delay_after_power_up_on_time_mode", "Light_ref", "Correction_table_activation",
        "Time_between_lighting_power_up_and_trigger", "Time_between_lighting_trigger_and_acquisition",
        "Pressure_sensor_ref", "Pressure_offset", "Storage_capacity",
        "Minimum_remaining_memory_for_thumbnail_saving", "Baud_Rate", "IP_adress", "Black_level",
        "Shutter", "Gain", "Threshold", "Aa", "Exp", "Pixel_Size", "Image_volume",
        "Calibration_date", "Last_parameters_modification", "Operator_email",
    };
    return names;
}

const QList<QByteArray>& AcqConfNames()
{
    static const QList<QByteArray> names {
        "Configuration_name", "PT_mode", "Acquisition_frequency", "Frames_per_bloc", "Blocs_per_PT",
        "Pressure_for_auto_start", "Pressure_difference_for_auto_stop", "Result_sending",
        "Save_synthetic_data_for_delayed_request", "Limit_lpm_detection_size", "Save_images",
        "Vignetting_lower_limit_size", "Appendices_ratio", "Interval_for_measuring_background_noise",
        "Image_nb_for_smoothing", "Analog_output_activation", "Gain_for_analog_out",
        "Minimum_object_number", "Maximal_internal_temperature", "Operator_email",
        "Embedded_recognition",
    };
    return names;
}

// Single precision as the instrument writes it; only "nan" is NaN, anything
// that is no number reads 0.
double ParseFloat(const char* begin, const char* end)
{
    return double(QByteArray::fromRawData(begin, int(end - begin)).toFloat());
}

// Number fields read the way QByteArray's conversions read them (blanks
// around allowed, anything else that is no number gives 0), without a copy.
template <typename T>
T ParseNumber(const char* begin, const char* end)
{
    // from_chars takes neither blanks nor a leading '+', so both are stripped first: " 12 " gives
    // 12, "+3" gives 3, "12a" gives 0.
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    if (begin < end && *begin == '+')
        ++begin;
    T value {};
    const std::from_chars_result r = std::from_chars(begin, end, value);
    return r.ec == std::errc() && r.ptr == end ? value : T {};
}

// Calls fn(fields, count) for each ';'-separated item of the data part with
// the positions of its ','-separated fields (at most five are noted).
struct ItemFields {
    // Positions of the first five fields only; count counts all of them.
    const char* begin[5];
    const char* end[5];
    int count;
};

template <typename Fn>
void ForEachItem(const char* p, const char* end, Fn fn)
{
    // p <= end lets an empty span yield one item with one empty field, and a trailing ';' yield a
    // last empty item: "3,10,1.5,2;" calls fn twice, with 4 fields and then 1.
    while (p <= end) {
        const char* itemEnd = static_cast<const char*>(memchr(p, ';', size_t(end - p)));
        if (!itemEnd)
            itemEnd = end;
        ItemFields f;
        f.count = 0;
        const char* field = p;
        for (;;) {
            const char* comma = static_cast<const char*>(memchr(field, ',', size_t(itemEnd - field)));
            const char* fieldEnd = comma ? comma : itemEnd;
            if (f.count < 5) {
                f.begin[f.count] = field;
                f.end[f.count] = fieldEnd;
            }
            ++f.count;
            if (!comma)
                break;
            field = comma + 1;
        }
        fn(f);
        // For the last item itemEnd is end, so p passes end and the loop stops.
        p = itemEnd + 1;
    }
}

// The size class and count of one "class,count,value,value" item; false when
// the item has not exactly four fields.
bool ParseItemHead(const char* begin, const char* end, int* sizeClass, int* count)
{
    bool ok = false;
    // The span holds one item here, so fn runs once: "12,5,0.3,0.4" gives class 12, count 5.
    ForEachItem(begin, end, [&](const ItemFields& f) {
        if (f.count != 4)
            return;
        *sizeClass = ParseNumber<int>(f.begin[0], f.end[0]);
        *count = ParseNumber<int>(f.begin[1], f.end[1]);
        ok = true;
    });
    return ok;
}

// Name -> value of a configuration line; empty when it has too few values.
SequenceHandler::ConfMap ParseConf(const QByteArray& line, const QList<QByteArray>& names, bool trim)
{
    SequenceHandler::ConfMap map;
    const QList<QByteArray> parts = line.split(',');
    // One field more than names, for the tag: at least 26 for the hardware line and 22 for the
    // acquisition line; fields past the last name are ignored.
    if (parts.size() < names.size() + 1)
        return map;
    for (int i = 0; i < names.size(); ++i)
        map[names[i]] = trim ? parts[i + 1].trimmed() : parts[i + 1];
    return map;
}

} // namespace

bool SequenceHandler::stDataRaw::InitFromString(const QByteArray& line)
{
    return InitFromString(line.constData(), line.constData() + line.size());
}

bool SequenceHandler::stDataRaw::InitFromString(const char* s, const char* end)
{
    const int size = int(end - s);
    if (size <= 0)
        return false;
    auto comma = [&](int from) {
        // Offset of the next comma at or after from, or -1.
        const void* at = from < 0 || from > size ? nullptr : memchr(s + from, ',', size_t(size - from));
        return at ? int(static_cast<const char*>(at) - s) : -1;
    };
    const int p1 = comma(0);
    const int p2 = p1 < 0 ? -1 : comma(p1 + 1);
    const int p3 = p2 < 0 ? -1 : comma(p2 + 1);
    // Fewer than three commas gives -1 and is refused; configuration lines need the three commas
    // too, the third at offset 10 or later.
    if (p3 < 10) {
        qDebug("SequenceHandler::stDataRaw::InitFromString invalid pos3=%d", p3);
        return false;
    }
    if (p1 == 7 && memcmp(s, "HW_CONF", 7) == 0) {
        kind = 'H';
        return true;
    }
    if (p1 == 8 && memcmp(s, "ACQ_CONF", 8) == 0) {
        kind = 'A';
        return true;
    }
    // Layout key,pressure,value2,flag,data: "K,10.5,2.0,1,12,5,0.3,0.4;..." has p1=1, p2=6, p3=10,
    // so flag '1' and data "12,5,0.3,0.4;..." from offset 13, one character past the flag.
    key = QByteArray(s, p1);
    pressure = ParseFloat(s + p1 + 1, s + p2);
    value2 = ParseFloat(s + p2 + 1, s + p3);
    refCount1 = 0;
    flag = p3 + 1 < size ? s[p3 + 1] : 0;
    data = p3 + 3 < size ? QByteArray(s + p3 + 3, size - (p3 + 3)) : QByteArray();
    const char first = data.isEmpty() ? 0 : data.at(0);
    // Data starting with 'O' makes kind 'E', with 'E' kind 'Y'; anything else, an empty data part
    // included, makes a measurement record 'O'.
    kind = first == 'O' ? 'E' : first == 'E' ? 'Y' : 'O';
    return true;
}

QMap<int, SequenceHandler::stDataClass> SequenceHandler::stDataRaw::GetClasses() const
{
    QMap<int, stDataClass> classes;
    ForEachItem(data.constData(), data.constData() + data.size(), [&](const ItemFields& f) {
        // Only four-field items count; a class met twice keeps its last item.
        if (f.count != 4)
            return;
        stDataClass c;
        c.count = ParseNumber<int>(f.begin[1], f.end[1]);
        c.value3 = ParseNumber<double>(f.begin[2], f.end[2]);
        c.value4 = ParseNumber<double>(f.begin[3], f.end[3]);
        classes.insert(ParseNumber<int>(f.begin[0], f.end[0]), c);
    });
    return classes;
}

SequenceHandler::SequenceHandler(const QString& name, Project* owner)
    : sequenceName(name), project(owner ? owner : g_Project)
{
}

QString SequenceHandler::GetRawDir() const
{
    // Without a project the path starts at "/raw/".
    return (project ? project->path : QString()) + QStringLiteral("/raw/") + sequenceName;
}

QString SequenceHandler::GetDataFilePath() const
{
    return GetRawDir() + QLatin1Char('/') + sequenceName + QStringLiteral("_data.txt");
}

bool SequenceHandler::DataFileExists() const
{
    return QFileInfo::exists(GetDataFilePath());
}

bool SequenceHandler::ReadDataFile()
{
    // The references are reset even when the open fails; records and keyIndex of an earlier read
    // are cleared only once the file is open.
    refClass1 = refClass2 = -999;
    const QString path = GetDataFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "SequenceHandler::ReadDataFile erreur open"
                           << QStringLiteral("\"%1\"").arg(path) << file.errorString();
        return false;
    }
    records.clear();
    records.reserve(10000);
    missingPressureCount = 0;
    keyIndex.clear();
    bool refFound = false;

    // A line without its blanks at either end (QByteArray::trimmed's).
    const auto addLine = [&](const char* begin, const char* end) {
        // '\t' to '\r' takes in '\n' and '\r', so CR LF line ends go too.
        const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (begin < end && blank(*begin))
            ++begin;
        while (end > begin && blank(end[-1]))
            --end;
        stDataRaw rec;
        if (!rec.InitFromString(begin, end))
            return;
        if (rec.kind == 'H') {
            hwConfLine = QByteArray(begin, int(end - begin));
            return;
        }
        if (rec.kind == 'A') {
            acqConfLine = QByteArray(begin, int(end - begin));
            return;
        }
        if (std::isnan(rec.pressure))
            ++missingPressureCount;
        if (rec.kind == 'O') {
            // Only the first two items are read here; the rest stays text
            // until GetClasses.
            const char* d = rec.data.constData();
            const int s1 = rec.data.indexOf(';');
            const int s2 = s1 < 0 ? -1 : rec.data.indexOf(';', s1 + 1);
            int classA = 0, countA = 0, classB = 0, countB = 0;
            // The first item must be non-empty, and the second counts only with a ';' closing it
            // past offset 10.
            const bool hasA = s1 >= 1 && ParseItemHead(d, d + s1, &classA, &countA);
            const bool hasB = s1 >= 1 && s2 > 10 && ParseItemHead(d + s1 + 1, d + s2, &classB, &countB);
            // The first record with both items fixes the reference classes for the whole file:
            // "12,5,…;30,2,…;" sets 12 and 30, and a later "12,7,…;40,1,…;" then gets refCount1 7
            // while refCount2 is not set.
            if (hasA && hasB && !refFound) {
                refClass1 = classA;
                refClass2 = classB;
                refFound = true;
            }
            if (hasB && classB == refClass2)
                rec.refCount2 = countB;
            if (hasA && classA == refClass1)
                rec.refCount1 = countA;
        }
        records.push_back(std::move(rec));
        // The keys of a data file come in rising order: each goes at the end.
        const int index = int(records.size()) - 1;
        const QByteArray& key = records.back().key;
        // A key not above the last goes through operator[], so a repeated key points at its later
        // record.
        if (!keyIndex.empty() && std::prev(keyIndex.end())->first < key)
            keyIndex.emplace_hint(keyIndex.end(), key, index);
        else
            keyIndex[key] = index;
    };

    // Read in large blocks and cut into lines here: each line's text is
    // copied once, into its record. A line cut by the end of a block waits
    // at the head of the buffer for the rest.
    constexpr int kBlock = 4 << 20;
    QByteArray buffer;
    int start = 0;
    for (bool atEnd = false; !atEnd;) {
        // Drops the lines already taken, keeping only a cut line at the head, then reads 4 << 20 =
        // 4194304 bytes after it.
        buffer.remove(0, start);
        start = 0;
        const int kept = buffer.size();
        buffer.resize(kept + kBlock);
        const qint64 got = file.read(buffer.data() + kept, kBlock);
        if (got < 0) {
            qDebug().noquote() << "SequenceHandler::ReadDataFile erreur read"
                               << QStringLiteral("\"%1\"").arg(path) << file.errorString();
            return false;
        }
        buffer.resize(kept + int(got));
        // A read of 0 bytes marks the end; one more pass then runs over what is kept.
        atEnd = got == 0;
        const char* text = buffer.constData();
        for (;;) {
            const void* lf = memchr(text + start, '\n', size_t(buffer.size() - start));
            if (!lf) {
                // The last line of the file may have no line feed.
                if (atEnd && start < buffer.size())
                    addLine(text + start, text + buffer.size());
                break;
            }
            const int next = int(static_cast<const char*>(lf) - text) + 1;
            // The line goes with its '\n', which addLine trims.
            addLine(text + start, text + next);
            start = next;
        }
    }
    return true;
}

SequenceHandler::ConfMap SequenceHandler::GetHwConf() const
{
    return ParseHwConf(hwConfLine);
}

SequenceHandler::ConfMap SequenceHandler::GetAcqConf() const
{
    return ParseAcqConf(acqConfLine);
}

SequenceHandler::ConfMap SequenceHandler::ParseHwConf(const QByteArray& line)
{
    // ParseHwConf and ParseAcqConf take any line, so a configuration line read elsewhere parses
    // the same way.
    return ParseConf(line, HwConfNames(), true);
}

SequenceHandler::ConfMap SequenceHandler::ParseAcqConf(const QByteArray& line)
{
    return ParseConf(line, AcqConfNames(), false);
}
