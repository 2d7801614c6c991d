#pragma once
// Synthetic star fields for the deconvolution tests: Gaussian spots of
// sigma 0.7 px on black, in double precision.
#include <cmath>
#include <initializer_list>
#include <vector>

namespace oitest {

struct Star
{
    double x, y, amplitude;
};

inline std::vector<double> starField(int w, int h, std::initializer_list<Star> stars)
{
    std::vector<double> p(static_cast<size_t>(w) * h, 0.0);
    for (const Star &s : stars)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double r2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
                p[static_cast<size_t>(y) * w + x] += s.amplitude * std::exp(-r2 / (2 * 0.7 * 0.7));
            }
    return p;
}

} // namespace oitest
