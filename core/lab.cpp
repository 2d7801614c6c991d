#include "core/lab.h"
#include <cmath>

namespace {

constexpr double kOffset = 16.0 / 116.0; // 0.13793103448275862

double linearise(double c)
{
    c = c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
    return c * 100;
}

double labF(double t)
{
    return t > 0.008856 ? std::pow(t, 0.333) : 7.787 * t + kOffset;
}

double labFInverse(double f)
{
    const double cube = f * f * f; // a plain product: negative f stays negative
    return cube > 0.008856 ? cube : (f - kOffset) / 7.787;
}

double compand(double c)
{
    return c > 0.0031308 ? 1.055 * std::pow(c, 1 / 2.4) - 0.055 : 12.92 * c;
}

} // namespace

void RGBToLab(double R, double G, double B, double &L, double &a, double &b)
{
    R = linearise(R);
    G = linearise(G);
    B = linearise(B);
    const double X = 0.4124 * R + 0.3576 * G + 0.1805 * B;
    const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    const double Z = 0.0193 * R + 0.1192 * G + 0.9505 * B;
    const double fx = labF(X / 95.047);
    const double fy = labF(Y / 100);
    const double fz = labF(Z / 108.883);
    L = 116 * fy - 16;
    a = 500 * (fx - fy);
    b = 200 * (fy - fz);
}

void LabToRGB(double L, double a, double b, double &R, double &G, double &B)
{
    const double fy = (L + 16) / 116;
    const double fx = a / 500 + fy;
    const double fz = fy - b / 200;
    const double X = labFInverse(fx) * 95.047 / 100;
    const double Y = labFInverse(fy) * 100 / 100;
    const double Z = labFInverse(fz) * 108.883 / 100;
    R = compand(3.2406 * X - 1.5372 * Y - 0.4986 * Z);
    G = compand(-0.9689 * X + 1.8758 * Y + 0.0415 * Z);
    B = compand(0.0557 * X - 0.204 * Y + 1.057 * Z);
}
