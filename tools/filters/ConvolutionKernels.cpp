/*
 * Holds the captions and weights of the preset kernels and hands them out by list item. The table
 * is laid out as the grid reads on screen, and the kernel lookup reorders it into column order.
 * Both lookups check the item before they index the table.
 */
#include "tools/filters/ConvolutionKernels.h"

namespace {

struct TPreset
{
    const char *Name;
    // Raw weights: those of "Blur - Mild" add up to 15, and nothing here divides by that sum.
    float Rows[25]; // A1..A5, B1..B5, ..., E1..E5
};

// "Prewitt- West" is the name the list has always shown; the Prewitt entries
// carry Sobel's weights, which users' results depend on.
const TPreset kPresets[kConvolutionPresetCount] = {
    {"Sharpen - Mild", {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0}},
    {"Sharpen - Strong", {0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 9, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}},
    {"Blur - Mild", {0, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 2, 3, 2, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0}},
    {"Blur - Strong", {1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 3, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1}},
    {"Point Detector", {0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 8, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}},
    {"Vertical Line Detector", {0, 0, 0, 0, 0, 0, -1, 2, -1, 0, 0, -1, 2, -1, 0, 0, -1, 2, -1, 0, 0, 0, 0, 0, 0}},
    {"Horizontal Line Detector", {0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, 2, 2, 2, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}},
    {"Laplacian", {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 4, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0}},
    {"Prewitt - North", {0, 0, 0, 0, 0, 0, -1, -2, -1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0}},
    {"Prewitt - South", {0, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, -1, -2, -1, 0, 0, 0, 0, 0, 0}},
    {"Prewitt - East", {0, 0, 0, 0, 0, 0, 1, 0, -1, 0, 0, 2, 0, -2, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0}},
    {"Prewitt- West", {0, 0, 0, 0, 0, 0, -1, 0, 1, 0, 0, -2, 0, 2, 0, 0, -1, 0, 1, 0, 0, 0, 0, 0, 0}},
};

} // namespace

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char *ConvolutionPresetName(int Item)
{
    return Item >= 0 && Item < kConvolutionPresetCount ? kPresets[Item].Name : "";
}

TConvolutionKernel ConvolutionPreset(int Item)
{
    TConvolutionKernel k{};
    if (Item < 0 || Item >= kConvolutionPresetCount)
        return k;
    // Turns row order into column order: row B of "Prewitt - North" holds -1, -2, -1 in
    // Rows[6..8], which land in elements 6, 11 and 16.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            k[kernelIndex(r, c)] = kPresets[Item].Rows[r * 5 + c];
    return k;
}
