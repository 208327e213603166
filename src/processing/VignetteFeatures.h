/*
 * Holds, as plain fields, every measure that imgutils::MeasureObject computes for one vignette's
 * object and that VindrelTable::MeasureCells writes into the table in its own column order. Grey
 * levels are kept as bytes, pixel counts as 32-bit integers and the rest as doubles.
 */
#pragma once

#include <cstdint>

// The measures of one vignette's object; names as in the trace texts. A new
// record has every measure 0 except GreyMin, 255.
struct VignetteFeatures {
    double major = 0;
    double minor = 0;
    double angle = 0;
    double X = 0;
    double Y = 0;
    double Circ = 0;
    double Area_pct = 0;
    double XM = 0;
    double YM = 0;
    double GreyMean = 0;
    double GreyStdDev = 0;
    double Skew = 0;
    double Kurt = 0;
    double Slope = 0;
    double Fractal = 0;
    double Fcons = 0;
    double Symetrieh = 0;
    double Symetriev = 0;
    double Symetriehc = 0;
    double Symetrievc = 0;
    double Convperim = 0;
    double Convarea = 0;
    double ThickR = 0;
    // Starts at the top of the byte range so that the first object pixel lowers it; MeasureObject
    // sets it to 255 again before its scan.
    uint8_t GreyMin = 255;
    uint8_t GreyMax = 0;
    uint8_t GreyModal = 0;
    int32_t Area_exc = 0;
    int32_t IntDen = 0;
    int32_t HistCum1 = 0;
    int32_t HistCum2 = 0;
    int32_t HistCum3 = 0;
    int32_t Median = 0;
    int32_t SkelArea = 0;
    int32_t Nb1 = 0;
    int32_t Nb2 = 0;
    int32_t Nb3 = 0;
    // From here on come the ratios that MeasureObject computes last, from the rounded values
    // stored in the fields above.
    double Elongation = 0;
    double Range = 0;
    double Meanpos = 0;
    double CV = 0;
    double SR = 0;
    double Perimareaexc = 0;
    double Feretareaexc = 0;
    double Perimferet = 0;
    double Perimmajor = 0;
    double Circexc = 0;
    double kurt_mean = 0;
    double skew_mean = 0;
    double convperim_perim = 0;
    double convarea_area = 0;
    double symetrieh_area = 0;
    double symetriev_area = 0;
    double nb1_area = 0;
    double nb2_area = 0;
    double nb3_area = 0;
    double nb1_range = 0;
    double nb2_range = 0;
    double nb3_range = 0;
    double median_mean = 0;
    double median_mean_range = 0;
    double skeleton_area = 0;
};
