#pragma once
// Element-by-element arithmetic on spectra (plane 1 real parts, plane 2
// imaginary parts, as ForwardFFT leaves them), always in place on A. Single
// precision, each product and sum rounded to single: A x conj(A) leaves
// exactly 0 in plane 2.
//
// Each operation first checks that B has A's Width and Height and that plane 2
// exists wherever it is read or written; otherwise it logs one ERROR line
// naming the operation and returns -1 with A unchanged. 0 on success.
// A and B may be the same container.
class TDataContainer;
class TFFTDataContainer;
class TPSFDataContainer;

// a x b, or a x conj(b) when Conjugate.
int ComplexMultiply(TDataContainer &A, const TFFTDataContainer &B, bool Conjugate);
// The same with the spectrum of a point-spread function as b: after
// ForwardFFT of an image and of a PSF built with Center, this product and
// InverseFFT give the circular convolution of the image with the kernel
// (with Conjugate, the correlation).
int ComplexMultiplyPSF(TDataContainer &A, const TPSFDataContainer &PSF, bool Conjugate);
// a / b. Flag False: where |b|^2 is exactly 0 the element becomes (0, 0)
// (a NaN divisor still divides). Flag True: no test, so (0, 0) divisors give
// infinities or NaN.
int ComplexDivide(TDataContainer &A, const TFFTDataContainer &B, bool Flag);
// (a.Re, -a.Im).
int ComplexConjugate(TDataContainer &A);
// a + b.
int ComplexAdd(TDataContainer &A, const TFFTDataContainer &B);
