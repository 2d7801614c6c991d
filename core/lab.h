#pragma once
// sRGB to and from CIE L*a*b* with the D65 white point (the LRGB
// combination). All in double precision; nothing is clamped.
//
// The forward cube root uses the exponent 0.333, not 1/3, so a round trip
// through RGBToLab and LabToRGB does not return its input exactly, and white
// gives a = 0.00526, b = -0.0104 (the matrix rows miss the white point).

// R, G, B: sRGB 0..1. L: 0..100.
void RGBToLab(double R, double G, double B, double &L, double &a, double &b);
// sRGB, nominally 0..1.
void LabToRGB(double L, double a, double b, double &R, double &G, double &B);
