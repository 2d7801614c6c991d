#pragma once
// The kernel curves shared by the point-spread-function builder and the
// kernel pictures, as pure functions of the integer offsets from the centre.
// Everything is evaluated in double; callers store the result as float.
#include <cmath>
#include <cstdint>

namespace oi::psf {

inline int64_t squaredRadius(int64_t dx, int64_t dy) { return dx * dx + dy * dy; }

// exp(-r^2 / (2 w^2)).
inline double gaussian(int64_t r2, double w)
{
    return std::exp(-static_cast<double>(r2) / (2.0 * w * w));
}

// The same stored as float: exactly static_cast<float>(gaussian(r2, w)),
// but far from the centre, where the exponential is below e^-110 (about
// 1.7e-48, under half the smallest float, so the float is 0 whatever its
// exact value), the exponential is not taken: most of a big plane around a
// narrow kernel is such zeros.
inline float gaussianFloat(int64_t r2, double w)
{
    const double a = -static_cast<double>(r2) / (2.0 * w * w);
    return a < -110.0 ? 0.0f : static_cast<float>(std::exp(a));
}

// A factor per row times a factor per column. The offset is divided by w
// twice (not by w once): that is the width scale of this kernel.
inline double exponential(int64_t dx, int64_t dy, double w)
{
    return std::exp(-static_cast<double>(dy < 0 ? -dy : dy) / w / w) *
           std::exp(-static_cast<double>(dx < 0 ? -dx : dx) / w / w);
}

// 1 / (1 + (r^2 / w)^2): the squared distance over w, then squared. The
// Lorentzian, Moffat and Cauchy kernels all use this one curve.
inline double lorentzian(int64_t r2, double w)
{
    const double q = static_cast<double>(r2) / w;
    return 1.0 / (q * q + 1.0);
}

// A disc of radius w with a linear rim two pixels wide: 1 inside w - 1,
// 0.5 at w, 0 from w + 1 on. The bounds compare squares, so a centre pixel is
// always inside for w below 1.
inline double disc(int64_t r2, double w)
{
    const double d2 = static_cast<double>(r2);
    const double inner = (w - 1.0) * (w - 1.0);
    const double outer = (w + 1.0) * (w + 1.0);
    if (d2 < inner)
        return 1.0;
    if (d2 < outer) {
        const double v = 0.5 + (w - std::sqrt(d2)) / 2.0;
        return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    }
    return 0.0;
}

// Half the side of a box around the centre that holds every pixel closer
// than w + 1, computed in double and limited to limit so it always fits an
// int (a width of 1e30 from an edited preset just means "the whole plane").
inline int discReach(double w, int limit)
{
    const double reach = std::ceil(std::fabs(w) + 1.0);
    if (!(reach < static_cast<double>(limit)))
        return limit;
    return static_cast<int>(reach);
}

} // namespace oi::psf
