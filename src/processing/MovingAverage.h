#pragma once

#include <QVector>

#include <cstdint>
#include <vector>

// Centred running mean whose window shrinks at both ends of the series: a
// full window reaches window/2 values back and (window-1)/2 ahead. A window
// below 3 or longer than the series gives the series back unchanged. Each
// mean depends on its own window only: a NaN, an infinity or a huge value
// shows in the windows that hold it and nowhere else.
QVector<double> MovingAverage(QVector<double> values, uint32_t window);
std::vector<double> MovingAverage(std::vector<double> values, uint32_t window);
