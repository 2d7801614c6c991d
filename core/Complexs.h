#pragma once
// The element of the FFT's work rows: one single-precision complex value.

struct TSRComplex
{
    float Re;
    float Im;
};

// A Single times a complex value, each part rounded to Single.
inline TSRComplex operator*(float s, const TSRComplex &a) { return TSRComplex{s * a.Re, s * a.Im}; }

inline TSRComplex operator+(const TSRComplex &a, const TSRComplex &b) { return TSRComplex{a.Re + b.Re, a.Im + b.Im}; }
inline TSRComplex operator-(const TSRComplex &a, const TSRComplex &b) { return TSRComplex{a.Re - b.Re, a.Im - b.Im}; }

// (a.Re b.Re - a.Im b.Im, a.Im b.Re + a.Re b.Im): the operand order is fixed
// so that every caller rounds the same way.
inline TSRComplex operator*(const TSRComplex &a, const TSRComplex &b)
{
    return TSRComplex{a.Re * b.Re - a.Im * b.Im, a.Im * b.Re + a.Re * b.Im};
}
