#pragma once

#include <cstdint>

// Top-left corner of a found object's bounding box in its frame.
struct BlobPosition {
    int16_t left = 0;
    int16_t top = 0;
};
