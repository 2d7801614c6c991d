#pragma once
// The top-down row pointers of an image, taken once when a filter is
// prepared, so that a tap costs an index instead of a row look-up.
#include "core/FImage.h"

#include <algorithm>
#include <vector>

namespace oi::filters {

inline std::vector<const float *> imageRows(const TFImage &Image)
{
    std::vector<const float *> rows(static_cast<size_t>(std::max(0, Image.Height())));
    for (int y = 0; y < Image.Height(); ++y)
        rows[static_cast<size_t>(y)] = Image.GetScanLine(y);
    return rows;
}

} // namespace oi::filters
