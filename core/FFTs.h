#pragma once
// The program's own one-dimensional FFT of any length whose prime factors are
// at most kMaxRadixFactor, in single precision, keeping no tables between
// calls, and the row and column passes of the 2-D transform built on it.
//
// Mixed radix: the length is split into factors (10s, 8s, 5s, 4s, 3s, 2s,
// then odd primes), the input is put into digit-reversed order, and one pass
// per factor applies its twiddles and a butterfly of the factor's size.
//
// Sign and scaling: X[k] = sum_j x[j] e^(-2 pi i jk/n), unscaled; the inverse
// is x[j] = (1/n) sum_k X[k] e^(+2 pi i jk/n). The math library uses the same
// convention, so both paths of the FFT container give the same spectra.
#include "core/Complexs.h"
#include <stdexcept>
#include <vector>

// Raised for a length the transform cannot handle ("FFT is too large.").
class EMathError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The largest factor the odd-length butterfly accepts (itself a prime).
constexpr int kMaxRadixFactor = 20161;

// The factor list of n, in the order the passes use it: the largest prime
// factor first when there is one of 7 or more, otherwise the smallest radix
// taken. 1 gives {1}; n <= 0 gives an empty list.
//   12 -> 3, 4;  16 -> 4, 4;  48 -> 4, 3, 4;  3234 -> 11, 7, 7, 2, 3
std::vector<int> FactorizeLength(int n);

// True when RadixFFT accepts n (n >= 0 and no factor above kMaxRadixFactor).
bool RadixLengthSupported(int n);

// Forward transform of Input[0..n) into Output[0..n); Input and Output may be
// the same array. n <= 0 does nothing. A length with a factor above
// kMaxRadixFactor raises EMathError("FFT is too large.") before anything is
// written.
void RadixFFT(const TSRComplex *Input, TSRComplex *Output, int n);

// Inverse transform scaled by 1/n; Input is never modified (it may still be
// the same array as Output). Same failures as RadixFFT.
void RadixInverseFFT(const TSRComplex *Input, TSRComplex *Output, int n);

namespace oi {

// The own 2-D transform of two planes of width x height floats (row y starts
// at element y x width), rows first, then columns, each pass spread over the
// default thread pool. Both sides must pass RadixLengthSupported; the caller
// checks that first, so nothing is written for a refused size. Other failures
// (out of memory) throw.
//
// Forward: plane re is the real input (im is not read); afterwards re and im
// hold the unscaled spectrum.
void RadixForwardFFT2D(float *re, float *im, int width, int height);
// Forward transform of the complex plane re + i im (both read).
void RadixForwardComplexFFT2D(float *re, float *im, int width, int height);
// Inverse of the spectrum in re and im, scaled by 1/(width x height); only re
// holds the result afterwards (im keeps the values of the row pass).
void RadixInverseFFT2D(float *re, float *im, int width, int height);

// Test hook: true makes the 2-D passes use the baseline four-float engine even
// where the eight-float (AVX2) one could run; both give the same bits.
void setRadixBaselineVectorsForTests(bool baseline);

} // namespace oi
