#pragma once
// RGB to and from the HSV and HSL colour models (HSV for the LRGB
// combination, HSL for the adjustment pipeline). Hues are degrees, 0 up to
// 360; the hue of a grey colour is undefined, a quiet NaN (kUndefinedHue).
// Inputs are not checked: NaN propagates.

// A quiet NaN with every mantissa bit set; test for it with std::isnan.
extern const double kUndefinedHue;

// V = max / 255, so inputs 0..255 give V in 0..1 (the LRGB combination passes
// 0..1 and keeps only H and S). S = (max - min) / max, 0 when max is 0.
void RGBToHSV(double R, double G, double B, double &H, double &S, double &V);
// R, G, B in the unit of V. S = 0 gives grey (R = G = B = V), whatever the
// hue; a hue outside the six sectors also gives grey; an undefined hue with
// S != 0 gives NaN.
void HSVToRGB(double H, double S, double V, double &R, double &G, double &B);

// R, G, B in 0..1; L and S in 0..1.
void RGBToHSL(double R, double G, double B, double &H, double &L, double &S);
// Hue in degrees of a colour whose channels are not all equal, given its
// largest channel and delta = max - min > 0.
inline double HueOf(double R, double G, double B, double max, double delta)
{
    double h;
    if (R == max)
        h = 60 * (G - B) / delta;
    else if (G == max)
        h = 60 * (B - R) / delta + 120;
    else
        h = 60 * (R - G) / delta + 240;
    if (h < 0)
        h += 360;
    return h;
}

// One channel of the HSL back conversion (the hue wrapped once into range).
// Inline: the adjustment preview calls it three times a pixel.
inline double HueToChannel(double m1, double m2, double h)
{
    if (h > 360)
        h = h - 360;
    else if (h < 0)
        h = h + 360;
    if (h < 60)
        return m1 + (m2 - m1) * h / 60;
    if (h < 180)
        return m2;
    if (h < 240)
        return m1 + (m2 - m1) * (240 - h) / 60;
    return m1;
}

// S = 0 gives grey (R = G = B = L), whatever the hue.
inline void HSLToRGB(double H, double L, double S, double &R, double &G, double &B)
{
    if (S == 0) {
        R = G = B = L;
        return;
    }
    const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
    const double m1 = 2 * L - m2;
    R = HueToChannel(m1, m2, H + 120);
    G = HueToChannel(m1, m2, H);
    B = HueToChannel(m1, m2, H - 120);
}
