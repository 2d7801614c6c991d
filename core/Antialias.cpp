#include "core/Antialias.h"
#include "core/DataContainer.h"
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// How far past either end of the drawable range the inner loop still walks.
// Points out there land on the edge (plane) or nowhere (bitmap); an absurd
// length (1e30 from an edited preset) must not turn into an endless loop. By
// this many blends an edge pixel has long settled on its value.
constexpr double kOffRangeSteps = 65536.0;

// The fractional part, always in [0, 1): with the truncating form a negative
// coordinate gives weights above 1 and below 0, which blended again and again
// into an edge pixel grow without bound.
inline double frac(double v) { return v - std::floor(v); }

// Walks the line and calls plot(a, b, weight): a is the coordinate along the
// major axis, b along the minor one, both whole numbers held in doubles (they
// may lie far outside any bitmap). steep tells the caller how to map them.
template <class Plot>
void walkLine(double X1, double Y1, double X2, double Y2, int columns, int rows, Plot plot)
{
    if (!std::isfinite(X1) || !std::isfinite(Y1) || !std::isfinite(X2) || !std::isfinite(Y2))
        return;
    double dx = X2 - X1;
    double dy = Y2 - Y1;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    const bool steep = std::fabs(dy) > std::fabs(dx);
    if (steep) {
        std::swap(X1, Y1);
        std::swap(X2, Y2);
        std::swap(dx, dy);
    }
    if (X1 > X2) {
        std::swap(X1, X2);
        std::swap(Y1, Y2);
    }
    // dx is 0 only for a line of length 0: it leaves a dot.
    const double gradient = dx == 0.0 ? 1.0 : dy / dx;
    const int majorExtent = steep ? rows : columns;

    auto put = [&](double a, double b, double t) {
        if (t == 0.0)
            return;
        plot(steep ? b : a, steep ? a : b, t);
    };

    // First end.
    const double xe1 = std::nearbyint(X1);
    const double ye1 = Y1 + gradient * (xe1 - X1);
    const double gap1 = 1.0 - frac(X1 + 0.5);
    put(xe1, std::floor(ye1), (1.0 - frac(ye1)) * gap1);
    put(xe1, std::floor(ye1) + 1.0, frac(ye1) * gap1);

    // Second end.
    const double xe2 = std::nearbyint(X2);
    const double ye2 = Y2 + gradient * (xe2 - X2);
    const double gap2 = frac(X2 + 0.5);
    put(xe2, std::floor(ye2), (1.0 - frac(ye2)) * gap2);
    put(xe2, std::floor(ye2) + 1.0, frac(ye2) * gap2);

    // The run between the ends.
    double x = xe1 + 1.0;
    double yi = ye1 + gradient;
    const double low = -kOffRangeSteps;
    const double high = static_cast<double>(majorExtent) - 1.0 + kOffRangeSteps;
    if (x < low) {
        yi = ye1 + gradient * (low - xe1);
        x = low;
    }
    const double last = std::min(xe2 - 1.0, high);
    for (; x <= last; x += 1.0) {
        const double fy = std::floor(yi);
        put(x, fy, 1.0 - frac(yi));
        put(x, fy + 1.0, frac(yi));
        yi += gradient;
    }
}

inline uint8_t blendByte(uint8_t old, uint8_t color, double t)
{
    const double v = old * (1.0 - t) + color * t;
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<uint8_t>(std::nearbyint(v));
}

inline int clampIndex(double v, int size)
{
    if (!(v > 0.0))
        return 0;
    const double last = static_cast<double>(size) - 1.0;
    return static_cast<int>(v < last ? v : last);
}

} // namespace

void DrawAntialiasedLine(oi::Bitmap24 &Canvas, double X1, double Y1, double X2, double Y2, TColor Color)
{
    const int w = Canvas.width();
    const int h = Canvas.height();
    if (w <= 0 || h <= 0 || Canvas.isEmpty())
        return;
    const uint8_t cr = Color & 0xFF;
    const uint8_t cg = (Color >> 8) & 0xFF;
    const uint8_t cb = (Color >> 16) & 0xFF;
    walkLine(X1, Y1, X2, Y2, w, h, [&](double col, double row, double t) {
        if (col < 0.0 || row < 0.0 || col >= w || row >= h)
            return;
        uint8_t *p = Canvas.scanLine(static_cast<int>(row)) + 3 * static_cast<int>(col);
        p[0] = blendByte(p[0], cb, t);
        p[1] = blendByte(p[1], cg, t);
        p[2] = blendByte(p[2], cr, t);
    });
}

void DrawAntialiasedLineToData(TDataContainer &Plane, double X1, double Y1, double X2, double Y2, float Value)
{
    oi::drawAntialiasedLineToPlane(Plane.ImageDataPtr(), Plane.Width(), Plane.Height(), X1, Y1, X2, Y2, Value);
}

namespace oi {

void drawAntialiasedLineToPlane(float *plane, int width, int height, double X1, double Y1, double X2, double Y2,
                                float value)
{
    if (!plane || width <= 0 || height <= 0)
        return;
    const double v = value;
    walkLine(X1, Y1, X2, Y2, width, height, [&](double col, double row, double t) {
        float &p = plane[static_cast<size_t>(clampIndex(col, width)) +
                         static_cast<size_t>(clampIndex(row, height)) * static_cast<size_t>(width)];
        p = static_cast<float>(static_cast<double>(p) * (1.0 - t) + v * t);
    });
}

} // namespace oi
