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
// S = 0 gives grey (R = G = B = L), whatever the hue.
void HSLToRGB(double H, double L, double S, double &R, double &G, double &B);
// One channel of the HSL back conversion (the hue wrapped once into range).
double HueToChannel(double m1, double m2, double h);
