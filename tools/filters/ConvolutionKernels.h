#pragma once
// The 5 x 5 kernel of the convolution filter and its twelve presets.
//
// A kernel is stored column by column: the weight of grid row r (0 = row A at
// the top .. 4 = row E) and grid column c (0 = column 1 at the left .. 4) is
// element c x 5 + r. The preset tables are written row by row, as they read
// on screen.
#include <array>

using TConvolutionKernel = std::array<float, 25>;

constexpr int kConvolutionPresetCount = 12;

inline int kernelIndex(int Row, int Column)
{
    return Column * 5 + Row;
}

// The preset's name as the list shows it.
const char *ConvolutionPresetName(int Item);
// The preset as a kernel (column by column); an item outside 0..11 gives
// the all-zero kernel.
TConvolutionKernel ConvolutionPreset(int Item);
