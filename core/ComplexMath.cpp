/*
 * Combines two spectra element by element and leaves the result in the first. The binary
 * operations share one path: checkPair refuses unsuitable operands before anything is written,
 * then forEachElement hands each pair of values to a small lambda holding the formula.
 * ComplexConjugate needs no second operand and walks plane 2 by itself.
 */
#include "core/ComplexMath.h"
#include "core/FFTDataContainer.h"
#include "core/Logging.h"
#include "core/PSFDataContainer.h"
#include <cstddef>

namespace {

bool hasBothPlanes(const TDataContainer &c) { return c.ComplexData() && c.ImageDataPtr() && c.ComplexDataPtr(); }

// A and B fit each other and both carry their imaginary planes; otherwise the
// operation's line is logged.
bool checkPair(const char *operation, const TDataContainer &A, const TDataContainer &B)
{
    // Equal sizes let forEachElement use A's element count and a single index for all four planes.
    if (A.Width() == B.Width() && A.Height() == B.Height() && hasBothPlanes(A) && hasBothPlanes(B))
        return true;
    LogMessage(QStringLiteral("ERROR: %1: the spectra differ in size or lack their imaginary planes.")
                   .arg(QLatin1String(operation)));
    return false;
}

// Runs op(aRe, aIm, bRe, bIm) -> new (re, im) over every element of A.
template <class Op>
void forEachElement(TDataContainer &A, const TDataContainer &B, Op op)
{
    float *are = A.ImageDataPtr();
    float *aim = A.ComplexDataPtr();
    const float *bre = B.ImageDataPtr();
    const float *bim = B.ComplexDataPtr();
    const size_t n = static_cast<size_t>(A.ElementCount());
    for (size_t i = 0; i < n; ++i) {
        // Read both before writing: B may be A itself.
        const float ar = are[i], ai = aim[i], br = bre[i], bi = bim[i];
        // The inputs go in as copies and the outputs as references into A, so a formula may store
        // re before it computes im.
        op(ar, ai, br, bi, are[i], aim[i]);
    }
}

int multiply(const char *operation, TDataContainer &A, const TDataContainer &B, bool Conjugate)
{
    if (!checkPair(operation, A, B))
        return -1;
    // Chosen once per call, outside the loop. For a = 1 + 2i and b = 3 + 4i the conjugate product
    // is (3 + 8, 6 - 4) = (11, 2), the plain one (3 - 8, 6 + 4) = (-5, 10).
    if (Conjugate)
        forEachElement(A, B, [](float ar, float ai, float br, float bi, float &re, float &im) {
            re = ar * br + ai * bi;
            im = ai * br - ar * bi;
        });
    else
        forEachElement(A, B, [](float ar, float ai, float br, float bi, float &re, float &im) {
            re = ar * br - ai * bi;
            im = ai * br + ar * bi;
        });
    return 0;
}

} // namespace

int ComplexMultiply(TDataContainer &A, const TFFTDataContainer &B, bool Conjugate)
{
    return multiply("ComplexMultiply", A, B, Conjugate);
}

int ComplexMultiplyPSF(TDataContainer &A, const TPSFDataContainer &PSF, bool Conjugate)
{
    return multiply("ComplexMultiplyPSF", A, PSF, Conjugate);
}

int ComplexDivide(TDataContainer &A, const TFFTDataContainer &B, bool Flag)
{
    if (!checkPair("ComplexDivide", A, B))
        return -1;
    forEachElement(A, B, [Flag](float ar, float ai, float br, float bi, float &re, float &im) {
        const float e = br * br + bi * bi;
        // The squares can underflow in single precision: a divisor of (1e-30, 0) gives e = 0 and
        // so a zero element, although it is not zero itself.
        if (!Flag && e == 0.0f) {
            re = 0.0f;
            im = 0.0f;
            return;
        }
        // Division is the conjugate product over |b|^2: (1 + 2i) / (3 + 4i) = (11 / 25, 2 / 25) =
        // (0.44, 0.08).
        re = (ar * br + ai * bi) / e;
        im = (ai * br - ar * bi) / e;
    });
    return 0;
}

int ComplexConjugate(TDataContainer &A)
{
    if (!hasBothPlanes(A)) {
        LogMessage(QStringLiteral("ERROR: ComplexConjugate: the spectrum lacks its imaginary plane."));
        return -1;
    }
    float *im = A.ComplexDataPtr();
    const size_t n = static_cast<size_t>(A.ElementCount());
    // Subtracting from zero keeps a zero imaginary part at +0, where a plain negation would turn
    // it into -0.
    for (size_t i = 0; i < n; ++i)
        im[i] = 0.0f - im[i];
    return 0;
}

int ComplexAdd(TDataContainer &A, const TFFTDataContainer &B)
{
    if (!checkPair("ComplexAdd", A, B))
        return -1;
    forEachElement(A, B, [](float ar, float ai, float br, float bi, float &re, float &im) {
        re = ar + br;
        im = ai + bi;
    });
    return 0;
}
