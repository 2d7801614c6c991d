#include "core/HSI.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

const double kUndefinedHue = std::bit_cast<double>(UINT64_C(0x7FFFFFFFFFFFFFFF));

void RGBToHSV(double R, double G, double B, double &H, double &S, double &V)
{
    const double max = std::max({R, G, B});
    const double min = std::min({R, G, B});
    V = max;
    const double delta = max - min;
    S = max != 0 ? delta / max : 0;
    H = S != 0 ? HueOf(R, G, B, max, delta) : kUndefinedHue;
    V = V / 255;
}

void HSVToRGB(double H, double S, double V, double &R, double &G, double &B)
{
    // Grey: what the general formula gives at S = 0, for any hue.
    if (S == 0) {
        R = G = B = V;
        return;
    }
    if (std::isnan(H)) {
        R = G = B = kUndefinedHue; // never turned into an integer
        return;
    }
    if (H == 360)
        H = 0;
    const double h = H / 60;
    // Trunc(h) outside 0..5: no sector; grey rather than nothing.
    if (!(h > -1 && h < 6)) {
        R = G = B = V;
        return;
    }
    const int sector = static_cast<int>(std::trunc(h));
    const double f = h - sector;
    const double p = V * (1 - S);
    const double q = V * (1 - S * f);
    const double t = V * (1 - S * (1 - f));
    switch (sector) {
    case 0: R = V; G = t; B = p; break;
    case 1: R = q; G = V; B = p; break;
    case 2: R = p; G = V; B = t; break;
    case 3: R = p; G = q; B = V; break;
    case 4: R = t; G = p; B = V; break;
    default: R = V; G = p; B = q; break; // 5
    }
}

void RGBToHSL(double R, double G, double B, double &H, double &L, double &S)
{
    const double max = std::max({R, G, B});
    const double min = std::min({R, G, B});
    L = (max + min) / 2;
    if (max == min) {
        S = 0;
        H = kUndefinedHue;
        return;
    }
    const double delta = max - min;
    S = L <= 0.5 ? delta / (max + min) : delta / (2 - max - min);
    H = HueOf(R, G, B, max, delta);
}
