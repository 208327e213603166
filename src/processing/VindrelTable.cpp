/*
 * Builds the two header lines and the measure cells of the tab-separated object table from fixed
 * column lists: the head, 66 measures, process, optional settings and sample columns, in that
 * order. build walks the lists once for names and once for types; every list after the head takes
 * one type for all its columns. MeasureCells writes its values in the order of kMeasures, so a
 * column added to one must go at the same place in the other. The static_asserts check only the
 * counts.
 */
#include "processing/VindrelTable.h"

#include "processing/NumberFormat.h"

namespace {
// Columns 1 to 11; their types are given whole in the type line.
const char* const kHead[] = { "img_file_name",   "img_rank",         "object_id",
                              "object_lat",      "object_lon",       "object_date",
                              "object_time",     "object_depth_min", "object_depth_max",
                              "object_vig_left_position", "object_vig_top_position" };
// One type per head column, matched by position with kHead.
const char* const kHeadTypes[] = { "[t]", "[f]", "[t]", "[t]", "[t]", "[t]", "[t]", "[t]", "[f]", "[f]", "[f]" };

// The name at each index here labels the cell at the same index in MeasureCells.
const char* const kMeasures[] = {
    "object_area", "object_mean", "object_stddev", "object_mode", "object_min", "object_max", "object_x",
    "object_y", "object_xm", "object_ym", "object_perim.", "object_width", "object_height", "object_major",
    "object_minor", "object_angle", "object_circ.", "object_feret", "object_intden", "object_median",
    "object_skew", "object_kurt", "object_%area", "object_area_exc", "object_fractal", "object_skelarea",
    "object_slope", "object_histcum1", "object_histcum2", "object_histcum3", "object_nb1", "object_nb2",
    "object_nb3", "object_symetrieh", "object_symetriev", "object_symetriehc", "object_symetrievc",
    "object_convperim", "object_convarea", "object_fcons", "object_thickr", "object_elongation",
    "object_range", "object_meanpos", "object_cv", "object_sr", "object_perimareaexc", "object_feretareaexc",
    "object_perimferet", "object_perimmajor", "object_circex", "object_kurt_mean", "object_skew_mean",
    "object_convperim_perim", "object_convarea_area", "object_symetrieh_area", "object_symetriev_area",
    "object_nb1_area", "object_nb2_area", "object_nb3_area", "object_nb1_range", "object_nb2_range",
    "object_nb3_range", "object_median_mean", "object_median_mean_range", "object_skeleton_area"
};

const char* const kProcess[] = { "process_id",   "process_software", "process_date",
                                 "process_time", "process_first_img", "process_last_img" };
// The eight settings columns, in the order of VignetteSettings::Keys(); written only when
// withSettings is true.
const char* const kSettings[] = { "process_gamma",         "process_invert",
                                  "process_scalebarsize_mm", "process_keeporiginal",
                                  "process_fontcolor",     "process_fontheight_px",
                                  "process_footerheight_px", "process_scale" };
const char* const kSample[] = {
    "acq_id", "acq_sn", "acq_volimage", "acq_aa", "acq_exp", "acq_pixel", "acq_gain", "acq_threshold",
    "acq_smbase", "acq_smzoo", "acq_ratio", "acq_instrument", "sample_id", "sample_profileid",
    "sample_cruise", "sample_ship", "sample_stationid", "sample_bottomdepth", "sample_ctdrosettefilename",
    "sample_dn", "sample_winddir", "sample_windspeed", "sample_seastate", "sample_nebuloussness", "sample_yoyo",
    "sample_comment", "sample_dataportal_descriptor", "sample_barcode", "sample_sampletype",
    "sample_integrationtime", "sample_argoid", "sample_sampledatetime"
};

// N is deduced from the array, so each list is walked whole without a separate count.
template <size_t N>
void appendAll(QByteArray& line, const char* const (&cells)[N], const char* overrideCell = nullptr)
{
    for (const char* c : cells) {
        // The tab goes between cells and never before the line's first cell.
        if (!line.isEmpty())
            line += '\t';
        // With an override, every cell of the list gets that one text; this is how a whole list is
        // typed at once.
        line += overrideCell ? overrideCell : c;
    }
}

// The columns add up to 11 + 66 + 6 + 32 = 115, or 123 with the 8 settings.
QByteArray build(bool withSettings, bool types)
{
    QByteArray line;
    // For the type line the head keeps its own types per column instead of one override.
    appendAll(line, types ? kHeadTypes : kHead);
    appendAll(line, kMeasures, types ? "[f]" : nullptr);
    appendAll(line, kProcess, types ? "[t]" : nullptr);
    if (withSettings)
        appendAll(line, kSettings, types ? "[t]" : nullptr);
    appendAll(line, kSample, types ? "[t]" : nullptr);
    // Every line, the type line included, ends in CR LF.
    return line + "\r\n";
}

QByteArray Int(long long v)
{
    return QByteArray::number(v);
}
}

QByteArray VindrelTable::NameLine(bool withSettings)
{
    return build(withSettings, false);
}

QByteArray VindrelTable::TypeLine(bool withSettings)
{
    return build(withSettings, true);
}

QByteArray VindrelTable::Dec(double value)
{
    // Six significant digits: for instance, 12.3456789 is written 12.3457.
    return FormatGeneralLatin1(value, 6);
}

QByteArray VindrelTable::Text(const QString& value)
{
    // Characters outside Latin-1 become '?', as QString::toLatin1 does, before the control
    // characters are blanked.
    return Text(value.toLatin1());
}

QByteArray VindrelTable::Text(const QByteArray& latin1)
{
    QByteArray out = latin1;
    // Only tab, CR and LF are replaced; every other byte passes as it is.
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return out;
}

QByteArray VindrelTable::MeasureCells(const ContourMeasure& b, const VignetteFeatures& f)
{
    // Counts and grey levels go through Int, the other measures through Dec. Area, perimeter,
    // width, height and feret come from the outline's measure b, everything else from f.
    const QByteArray cells[] = {
        Int(b.area), Dec(f.GreyMean), Dec(f.GreyStdDev), Int(f.GreyModal), Int(f.GreyMin), Int(f.GreyMax),
        Dec(f.X), Dec(f.Y), Dec(f.XM), Dec(f.YM), Dec(b.perimeter), Int(b.width), Int(b.height), Dec(f.major),
        Dec(f.minor), Dec(f.angle), Dec(f.Circ), Dec(b.feret), Int(f.IntDen), Int(f.Median), Dec(f.Skew),
        Dec(f.Kurt), Dec(f.Area_pct), Int(f.Area_exc), Dec(f.Fractal), Int(f.SkelArea), Dec(f.Slope),
        Int(f.HistCum1), Int(f.HistCum2), Int(f.HistCum3), Int(f.Nb1), Int(f.Nb2), Int(f.Nb3), Dec(f.Symetrieh),
        Dec(f.Symetriev), Dec(f.Symetriehc), Dec(f.Symetrievc), Dec(f.Convperim), Dec(f.Convarea), Dec(f.Fcons),
        Dec(f.ThickR), Dec(f.Elongation), Dec(f.Range), Dec(f.Meanpos), Dec(f.CV), Dec(f.SR),
        Dec(f.Perimareaexc), Dec(f.Feretareaexc), Dec(f.Perimferet), Dec(f.Perimmajor), Dec(f.Circexc),
        Dec(f.kurt_mean), Dec(f.skew_mean), Dec(f.convperim_perim), Dec(f.convarea_area), Dec(f.symetrieh_area),
        Dec(f.symetriev_area), Dec(f.nb1_area), Dec(f.nb2_area), Dec(f.nb3_area), Dec(f.nb1_range),
        Dec(f.nb2_range), Dec(f.nb3_range), Dec(f.median_mean), Dec(f.median_mean_range), Dec(f.skeleton_area)
    };
    // Catches a cell added or dropped in one list but not the other; two cells swapped in place
    // still pass.
    static_assert(sizeof(cells) / sizeof(cells[0]) == 66, "66 measures");
    static_assert(sizeof(kMeasures) / sizeof(kMeasures[0]) == 66, "66 measure columns");
    QByteArray out;
    // About ten bytes per cell, so the appends below rarely regrow the buffer.
    out.reserve(66 * 10);
    for (const QByteArray& c : cells) {
        // Each cell is preceded by a tab, so the result can be appended straight after the head
        // cells of a line.
        out += '\t';
        out += c;
    }
    return out;
}
