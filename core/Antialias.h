#pragma once
// Anti-aliased straight lines with fractional end points (Wu's algorithm),
// onto a 24-bit bitmap (blending 8-bit colours) or into a float plane
// (blending float values). The motion-blur kernel is drawn with the plane
// variant; the kernel pictures of the dialogs with the bitmap variant.
//
// Both variants never touch memory outside their target:
// - bitmap: a point outside the bitmap changes nothing;
// - plane: a point beyond an edge is moved onto that edge (below 0 onto 0,
//   past the last column or row onto it), so an over-long kernel piles up
//   symmetrically at both ends and stays centred.
// A line with a non-finite coordinate draws nothing. A line of length 0
// leaves a dot at the rounded start point.
#include "platform/Bitmap24.h"
#include <cstdint>

// A colour as the dialogs pass it: red in bits 0..7, green in 8..15, blue in
// 16..23.
using TColor = uint32_t;

constexpr TColor MakeColor(uint8_t r, uint8_t g, uint8_t b)
{
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

class TDataContainer;

void DrawAntialiasedLine(oi::Bitmap24 &Canvas, double X1, double Y1, double X2, double Y2, TColor Color);
// Into plane 1 of the container: each plotted pixel becomes
// old x (1 - weight) + Value x weight. A container without its plane is left
// alone.
void DrawAntialiasedLineToData(TDataContainer &Plane, double X1, double Y1, double X2, double Y2, float Value);

namespace oi {

// The plane variant on a bare row-major plane of width x height floats
// (element (x, y) at x + y * width): each plotted pixel becomes
// old * (1 - weight) + value * weight.
void drawAntialiasedLineToPlane(float *plane, int width, int height, double X1, double Y1, double X2, double Y2,
                                float value);

} // namespace oi
