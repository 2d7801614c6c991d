/*
 * Compares the in-place complex operations on image containers with std::complex<double>, and
 * checks the backward differences DiffX and DiffY. The complex functions overwrite their first
 * operand and return 0, or return -1, log one error and leave it untouched when the containers
 * don't match. The tests therefore take a double copy of the data first and compute the expected
 * values from that. The difference functions return a new container instead, or null when it can't
 * be made.
 */
#include "core/ComplexMath.h"
#include "core/Gradients.h"
#include "core/PSFDataContainer.h"
#include "common/TestSupport.h"
#include "platform/ZeroAlloc.h"
#include <gtest/gtest.h>
#include <cmath>
#include <algorithm>
#include <complex>
#include <functional>
#include <random>
#include <vector>

namespace {

// Needs a container with an imaginary plane. The same seed and element count give the same values,
// which the PSF checks rely on. With withZeros, elements 0, 5, 10 and so on become 0 in both
// planes; they are still drawn first, so the other elements don't change.
void fillRandom(TDataContainer &c, unsigned seed, bool withZeros = false)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int64_t i = 0; i < c.ElementCount(); ++i) {
        c.ImageDataPtr()[i] = u(rng);
        c.ComplexDataPtr()[i] = u(rng);
        if (withZeros && i % 5 == 0) {
            c.ImageDataPtr()[i] = 0.0f;
            c.ComplexDataPtr()[i] = 0.0f;
        }
    }
}

std::vector<std::complex<double>> valuesOf(const TDataContainer &c)
{
    std::vector<std::complex<double>> v;
    for (int64_t i = 0; i < c.ElementCount(); ++i)
        v.emplace_back(c.ImageDataPtr()[i], c.ComplexDataPtr()[i]);
    return v;
}

// Exact comparison: the floats went to double without loss, so casting back restores them. A NaN
// in either plane counts as different.
bool samePlanes(const TDataContainer &a, const std::vector<std::complex<double>> &v)
{
    for (int64_t i = 0; i < a.ElementCount(); ++i)
        if (a.ImageDataPtr()[i] != float(v[i].real()) || a.ComplexDataPtr()[i] != float(v[i].imag()))
            return false;
    return true;
}

} // namespace

TEST(ComplexMath, ProductsSumAndQuotientAgainstDouble)
{
    TFFTDataContainer a(13, 7), b(13, 7);
    fillRandom(a, 1);
    fillRandom(b, 2);
    const auto va = valuesOf(a), vb = valuesOf(b);
    // Each operation works on a fresh copy of a, because it overwrites its first operand and va
    // must stay valid for the next check.
    auto check = [&](const char *what, auto op, auto want) {
        TFFTDataContainer r(13, 7);
        std::copy(a.ImageDataPtr(), a.ImageDataPtr() + a.ElementCount(), r.ImageDataPtr());
        std::copy(a.ComplexDataPtr(), a.ComplexDataPtr() + a.ElementCount(), r.ComplexDataPtr());
        ASSERT_EQ(op(r), 0) << what;
        for (int64_t i = 0; i < r.ElementCount(); ++i) {
            const std::complex<double> w = want(va[i], vb[i]);
            // Relative for large results and absolute below 1: a quotient of size 50 may be off by
            // 5e-4, a product of 0.1 by 1e-5. Small divisors make large quotients, which float
            // can't hold to a fixed error.
            const double tol = 1e-5 * std::max(1.0, std::abs(w));
            EXPECT_NEAR(r.ImageDataPtr()[i], w.real(), tol) << what << " " << i;
            EXPECT_NEAR(r.ComplexDataPtr()[i], w.imag(), tol) << what << " " << i;
        }
    };
    using C = std::complex<double>;
    check("multiply", [&](TDataContainer &r) { return ComplexMultiply(r, b, false); }, [](C x, C y) { return x * y; });
    check("multiply conj", [&](TDataContainer &r) { return ComplexMultiply(r, b, true); },
          [](C x, C y) { return x * std::conj(y); });
    check("divide", [&](TDataContainer &r) { return ComplexDivide(r, b, false); }, [](C x, C y) { return x / y; });
    check("add", [&](TDataContainer &r) { return ComplexAdd(r, b); }, [](C x, C y) { return x + y; });
    check("conjugate", [&](TDataContainer &r) { return ComplexConjugate(r); }, [](C x, C) { return std::conj(x); });
    TPSFDataContainer psf(13, 7);
    // Seed 2 again, so psf holds the same numbers as b and vb also serves as the reference here.
    fillRandom(psf, 2);
    check("multiply psf", [&](TDataContainer &r) { return ComplexMultiplyPSF(r, psf, false); },
          [](C x, C y) { return x * y; });
    check("multiply psf conj", [&](TDataContainer &r) { return ComplexMultiplyPSF(r, psf, true); },
          [](C x, C y) { return x * std::conj(y); });
}

TEST(ComplexMath, TimesOwnConjugateLeavesExactZero)
{
    TFFTDataContainer a(17, 11);
    fillRandom(a, 3);
    const auto va = valuesOf(a);
    // Both operands are the same container, so the two parts of an element must be read before
    // either is written. The imaginary part is y * x - x * y, which is exactly 0 only if both
    // products are rounded alike; a fused multiply-add could leave a small remainder.
    ASSERT_EQ(ComplexMultiply(a, a, true), 0);
    for (int64_t i = 0; i < a.ElementCount(); ++i) {
        ASSERT_EQ(a.ComplexDataPtr()[i], 0.0f);
        EXPECT_NEAR(a.ImageDataPtr()[i], std::norm(va[i]), 1e-5);
    }
}

TEST(ComplexMath, DivisionByZeroUnderEachFlag)
{
    TFFTDataContainer a(9, 4), b(9, 4);
    fillRandom(a, 4);
    fillRandom(b, 5, true);
    TFFTDataContainer a2(9, 4);
    std::copy(a.ImageDataPtr(), a.ImageDataPtr() + 36, a2.ImageDataPtr());
    std::copy(a.ComplexDataPtr(), a.ComplexDataPtr() + 36, a2.ComplexDataPtr());
    // The last argument decides what a zero divisor gives: 0 in both planes for false, NaN in both
    // for true. Other elements must be identical under either flag.
    ASSERT_EQ(ComplexDivide(a, b, false), 0);
    ASSERT_EQ(ComplexDivide(a2, b, true), 0);
    for (int i = 0; i < 36; ++i) {
        if (i % 5 == 0) {
            EXPECT_EQ(a.ImageDataPtr()[i], 0.0f);
            EXPECT_EQ(a.ComplexDataPtr()[i], 0.0f);
            EXPECT_TRUE(std::isnan(a2.ImageDataPtr()[i]));
            EXPECT_TRUE(std::isnan(a2.ComplexDataPtr()[i]));
        } else {
            EXPECT_EQ(a.ImageDataPtr()[i], a2.ImageDataPtr()[i]);
            EXPECT_EQ(a.ComplexDataPtr()[i], a2.ComplexDataPtr()[i]);
        }
    }
}

TEST(ComplexMath, SelfQuotientAndDoubleConjugate)
{
    TFFTDataContainer a(8, 8);
    fillRandom(a, 6, true);
    const auto va = valuesOf(a);
    ASSERT_EQ(ComplexConjugate(a), 0);
    ASSERT_EQ(ComplexConjugate(a), 0);
    EXPECT_TRUE(samePlanes(a, va));
    // Dividing a container by itself gives 1, except where an element is 0: there the false flag
    // turns 0 / 0 into 0.
    ASSERT_EQ(ComplexDivide(a, a, false), 0);
    for (int i = 0; i < 64; ++i) {
        // Looks at the saved copy, since a already holds the quotients.
        const bool zero = va[i] == std::complex<double>(0, 0);
        EXPECT_NEAR(a.ImageDataPtr()[i], zero ? 0.0 : 1.0, 1e-6);
        EXPECT_NEAR(a.ComplexDataPtr()[i], 0.0, 1e-6);
    }
}

TEST(ComplexMath, MismatchedContainersLeaveAUnchanged)
{
    TFFTDataContainer a(8, 6);
    fillRandom(a, 7);
    const auto va = valuesOf(a);
    TFFTDataContainer wider(9, 6), taller(8, 7), realOnly(8, 6, false);
    // 6 x 8 has the same 48 elements as 8 x 6, so comparing element counts alone would let it
    // through.
    TPSFDataContainer psfWrong(6, 8);
    struct { const char *name; std::function<int()> op; } cases[] = {
        {"ComplexMultiply", [&] { return ComplexMultiply(a, wider, false); }},
        {"ComplexMultiply", [&] { return ComplexMultiply(a, realOnly, true); }},
        {"ComplexMultiplyPSF", [&] { return ComplexMultiplyPSF(a, psfWrong, false); }},
        {"ComplexDivide", [&] { return ComplexDivide(a, taller, false); }},
        {"ComplexAdd", [&] { return ComplexAdd(a, realOnly); }},
        {"ComplexAdd", [&] { return ComplexAdd(realOnly, a); }},
        {"ComplexConjugate", [&] { return ComplexConjugate(realOnly); }},
    };
    for (auto &c : cases) {
        // A new capture for each case, so the single line expected below belongs to this call.
        oitest::LogCapture log;
        EXPECT_EQ(c.op(), -1) << c.name;
        ASSERT_EQ(log.lines().size(), 1) << c.name;
        EXPECT_TRUE(log.lines()[0].startsWith("ERROR: ")) << c.name;
        EXPECT_TRUE(log.lines()[0].contains(c.name)) << c.name;
        EXPECT_TRUE(samePlanes(a, va)) << c.name;
    }
}

TEST(Gradients, BackwardDifferences)
{
    TDataContainer s(7, 5);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int64_t i = 0; i < s.ElementCount(); ++i)
        s.ImageDataPtr()[i] = u(rng);
    for (bool complexData : {false, true}) {
        auto dx = DiffX(s, complexData);
        auto dy = DiffY(s, complexData);
        // Stops here on null, as the loops below dereference both results.
        ASSERT_TRUE(dx && dy);
        EXPECT_EQ(dx->ComplexData(), complexData);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                // The first column has no left neighbour and is set to 0. Elsewhere the match is
                // exact, because both sides do the same float subtraction.
                EXPECT_EQ(dx->GetPixel(x, y), x == 0 ? 0.0f : s.GetPixel(x, y) - s.GetPixel(x - 1, y));
                EXPECT_EQ(dy->GetPixel(x, y), y == 0 ? 0.0f : s.GetPixel(x, y) - s.GetPixel(x, y - 1));
                if (complexData) {
                    EXPECT_EQ(dx->GetComplexPixel(x, y).Imag, 0.0f);
                    EXPECT_EQ(dy->GetComplexPixel(x, y).Imag, 0.0f);
                }
            }
    }
}

TEST(Gradients, RampsRowsAndSingleRows)
{
    TDataContainer ramp(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ramp.SetPixel(x, y, float(x));
    auto dx = DiffX(ramp, true);
    auto dy = DiffY(ramp, true); // every row equal
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(dx->GetPixel(x, y), x == 0 ? 0.0f : 1.0f);
            EXPECT_EQ(dy->GetPixel(x, y), 0.0f);
        }
    // The row holds 0, 1, 4, 9, 16, so differences taken along x by mistake would show up as 1, 3,
    // 5, 7.
    TDataContainer oneRow(5, 1);
    for (int x = 0; x < 5; ++x)
        oneRow.SetPixel(x, 0, float(x * x));
    auto d1 = DiffY(oneRow, false);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(d1->GetPixel(x, 0), 0.0f);
    // No pixel is set, because column 0 of DiffX is 0 whatever the source holds.
    TDataContainer oneColumn(1, 5);
    auto d2 = DiffX(oneColumn, false);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(d2->GetPixel(0, y), 0.0f);
}

TEST(Gradients, FailedAllocationGivesNull)
{
    oitest::LogCapture log;
    TDataContainer s(6, 6);
    // Switched on only after s has its memory, and off again before the checks, so the failure
    // hits just the two result containers.
    oi::setAllocFailureForTests(true);
    auto dx = DiffX(s, true);
    auto dy = DiffY(s, false);
    oi::setAllocFailureForTests(false);
    EXPECT_FALSE(dx);
    EXPECT_FALSE(dy);
    EXPECT_FALSE(log.lines().isEmpty()); // the containers said why
    // Allocation works again here, so the null result comes from the zero width.
    TDataContainer broken(0, 3);
    EXPECT_FALSE(DiffX(broken, true));
}
