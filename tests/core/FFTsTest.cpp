// The own one-dimensional FFT against a direct DFT in double.
#include "common/FFTOracle.h"
#include "core/FFTs.h"
#include <gtest/gtest.h>
#include <cstring>

using namespace fftoracle;

namespace {

// The two parts use seeds 1000 apart so that Re and Im differ. With equal parts, a transform that
// swapped them on input would still pass.
std::vector<TSRComplex> randomSignal(int n, unsigned seed)
{
    auto re = randomPlane(n, seed);
    auto im = randomPlane(n, seed + 1000);
    std::vector<TSRComplex> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = TSRComplex{re[i], im[i]};
    return x;
}

// Widening to double first means the comparison with the reference adds no single-precision
// rounding of its own.
std::vector<cd> toDouble(const std::vector<TSRComplex> &x)
{
    std::vector<cd> d(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        d[i] = cd(x[i].Re, x[i].Im);
    return d;
}

double errorAgainst(const std::vector<TSRComplex> &got, const std::vector<cd> &want)
{
    return relativeError(toDouble(got), want);
}

// Stricter than comparing values: 0.0f and -0.0f count as different, and two NaNs with the same
// pattern as equal. The size test comes first so that memcmp cannot run past the shorter vector.
bool sameBits(const std::vector<TSRComplex> &a, const std::vector<TSRComplex> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TSRComplex)) == 0;
}

double toleranceFor(int n) { return radixTolerance(n); }

} // namespace

TEST(RadixFFT, FactorizeLengthTable)
{
    // Whole vectors are compared, so the order of the factors matters: 32 must give {4, 8}, not
    // {8, 4}. From 2 up the product is n, as in 11 x 7 x 7 x 2 x 3 = 3234. Length 1 yields a
    // single factor 1, and 0 yields none.
    const std::vector<std::pair<int, std::vector<int>>> cases = {
        {1, {1}},
        {2, {2}},
        {12, {3, 4}},
        {16, {4, 4}},
        {32, {4, 8}},
        {48, {4, 3, 4}},
        {128, {4, 4, 8}},
        {160, {4, 4, 10}},
        {1000, {10, 10, 10}},
        {3234, {11, 7, 7, 2, 3}},
        {40322, {20161, 2}},
        {0, {}},
    };
    for (const auto &[n, factors] : cases)
        EXPECT_EQ(FactorizeLength(n), factors) << "n = " << n;
}

TEST(RadixFFT, MatchesDirectDFTInAndOutOfPlace)
{
    // The lengths mix powers of two, small primes, repeated factors (49, 121), products such as
    // 143 = 11 x 13, and the prime 2003.
    const int lengths[] = {2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 30, 49, 77, 100, 121, 143, 160, 210,
                           1000, 1500, 2003, 4096};
    for (int n : lengths) {
        const auto x = randomSignal(n, static_cast<unsigned>(n));
        const auto want = dft(toDouble(x), -1);
        // The reference sum with sign +1 is unscaled, so it is divided by n here: the inverse
        // under test must apply the 1/n itself.
        const auto wantInverse = [&] {
            auto v = dft(toDouble(x), +1);
            for (auto &c : v)
                c /= n;
            return v;
        }();

        std::vector<TSRComplex> out(n);
        RadixFFT(x.data(), out.data(), n);
        EXPECT_LT(errorAgainst(out, want), toleranceFor(n)) << "forward, n = " << n;

        // The transform overwrites this copy, which leaves x intact for the inverse checks below.
        std::vector<TSRComplex> inPlace = x;
        RadixFFT(inPlace.data(), inPlace.data(), n);
        EXPECT_TRUE(sameBits(inPlace, out)) << "in place differs, n = " << n;

        std::vector<TSRComplex> inv(n);
        RadixInverseFFT(x.data(), inv.data(), n);
        EXPECT_LT(errorAgainst(inv, wantInverse), toleranceFor(n)) << "inverse, n = " << n;

        std::vector<TSRComplex> invInPlace = x;
        RadixInverseFFT(invInPlace.data(), invInPlace.data(), n);
        EXPECT_TRUE(sameBits(invInPlace, inv)) << "inverse in place differs, n = " << n;
    }
}

TEST(RadixFFT, RoundTripAndInverseLeavesInput)
{
    for (int n : {7, 64, 360, 1001}) {
        const auto x = randomSignal(n, 7u * n);
        auto spectrum = x;
        RadixFFT(x.data(), spectrum.data(), n);
        // Taken between the two transforms, so a difference afterwards can come only from the
        // inverse.
        const auto keep = spectrum;
        std::vector<TSRComplex> back(n);
        RadixInverseFFT(spectrum.data(), back.data(), n);
        EXPECT_TRUE(sameBits(spectrum, keep)) << "inverse modified its input, n = " << n;
        EXPECT_LT(errorAgainst(back, toDouble(x)), toleranceFor(n)) << "n = " << n;
    }
}

TEST(RadixFFT, TinyLengths)
{
    // n = 1 is the identity; n = 2 is (x0 + x1, x0 - x1) exactly.
    const TSRComplex one{0.37f, -1.25f};
    TSRComplex out{9, 9};
    RadixFFT(&one, &out, 1);
    EXPECT_EQ(out.Re, one.Re);
    EXPECT_EQ(out.Im, one.Im);
    RadixInverseFFT(&one, &out, 1);
    EXPECT_EQ(out.Re, one.Re);
    EXPECT_EQ(out.Im, one.Im);

    // These values and their sums are exact in binary, which permits comparison without a
    // tolerance: 0.5 + 0.125 = 0.625 and 0.25 - (-2.0) = 2.25.
    const TSRComplex two[2] = {{0.5f, 0.25f}, {0.125f, -2.0f}};
    TSRComplex out2[2];
    RadixFFT(two, out2, 2);
    EXPECT_EQ(out2[0].Re, 0.625f);
    EXPECT_EQ(out2[0].Im, -1.75f);
    EXPECT_EQ(out2[1].Re, 0.375f);
    EXPECT_EQ(out2[1].Im, 2.25f);

    // n = 0 leaves the output alone.
    TSRComplex untouched{3.0f, 4.0f};
    RadixFFT(two, &untouched, 0);
    RadixInverseFFT(two, &untouched, 0);
    EXPECT_EQ(untouched.Re, 3.0f);
    EXPECT_EQ(untouched.Im, 4.0f);
}

TEST(RadixFFT, LargestPrimeFactorIsAccepted)
{
    // 20161 goes through the odd-length butterfly in one pass: check five bins
    // by direct sums and the round trip. A lone prime this large is far less
    // accurate than a composite length (the running-product roots drift over
    // 20160 steps): measured 2.6e-4 norm-wise, 4.7e-4 on the round trip.
    const int n = 20161;
    const auto x = randomSignal(n, 20161);
    std::vector<TSRComplex> out(n);
    RadixFFT(x.data(), out.data(), n);
    const auto xd = toDouble(x);
    double scale = 0;
    for (const auto &c : xd)
        scale += std::norm(c);
    scale = std::sqrt(scale); // expected size of a bin of random data
    // Checking all bins directly would take 20161 x 20161, about 406 million terms. The five
    // include the plain sum (0), the last bin below the middle (10080) and the last of all
    // (20160).
    for (int k : {0, 1, 777, 10080, 20160}) {
        const cd want = dftBin(xd, k);
        // Dividing by the common scale and not by the bin's own size keeps a bin that happens to
        // be small from inflating the error. The limit is about eight times the measured 2.6e-4.
        EXPECT_LT(std::abs(cd(out[k].Re, out[k].Im) - want) / scale, 2e-3) << "bin " << k;
    }
    std::vector<TSRComplex> back(n);
    RadixInverseFFT(out.data(), back.data(), n);
    EXPECT_LT(errorAgainst(back, xd), 2e-3);
}

TEST(RadixFFT, TooLargeFactorIsRefusedBeforeWriting)
{
    // The limit applies to the prime factor and not to the length: 20173 is refused although the
    // longer 40322 = 2 x 20161 is accepted below.
    for (int n : {20173, 2 * 20173}) {
        const auto x = randomSignal(n, 5);
        std::vector<TSRComplex> out(n, TSRComplex{1.5f, -2.5f});
        try {
            RadixFFT(x.data(), out.data(), n);
            ADD_FAILURE() << "no exception for n = " << n;
        } catch (const EMathError &e) {
            EXPECT_STREQ(e.what(), "FFT is too large.");
        }
        // Both directions get the same buffer, so the loop below covers the two refusals at once.
        EXPECT_THROW(RadixInverseFFT(x.data(), out.data(), n), EMathError);
        for (const auto &c : out)
            ASSERT_TRUE(c.Re == 1.5f && c.Im == -2.5f) << "output written for n = " << n;
        EXPECT_FALSE(RadixLengthSupported(n));
    }
    // Twice the largest accepted prime still transforms.
    const int n = 2 * 20161;
    EXPECT_TRUE(RadixLengthSupported(n));
    const auto x = randomSignal(n, 6);
    std::vector<TSRComplex> out(n), back(n);
    EXPECT_NO_THROW(RadixFFT(x.data(), out.data(), n));
    RadixInverseFFT(out.data(), back.data(), n);
    EXPECT_LT(errorAgainst(back, toDouble(x)), 2e-3);
}

TEST(RadixFFT, VectorWidthsGiveTheSameBits)
{
    // The 2-D passes run four or eight lines per vector; each lane does the
    // one-line arithmetic, so both engines and the one-line transform agree
    // exactly. 77 x 45 has odd factors (7, 11, 3, 5) and partial batches.
    const int w = 77, h = 45;
    const auto input = randomPlane(size_t(w) * h, 77);
    std::vector<float> re[2], im[2];
    for (int baseline = 0; baseline < 2; ++baseline) {
        oi::setRadixBaselineVectorsForTests(baseline == 1);
        re[baseline] = input;
        im[baseline].assign(input.size(), 0.0f);
        oi::RadixForwardFFT2D(re[baseline].data(), im[baseline].data(), w, h);
    }
    // The switch outlives this test, so it is put back before anything else runs.
    oi::setRadixBaselineVectorsForTests(false);
    EXPECT_EQ(re[0], re[1]);
    EXPECT_EQ(im[0], im[1]);

    // The same as rows, then columns, through the one-line transform.
    std::vector<TSRComplex> rows(size_t(w) * h);
    // Rows must come before columns. The other order is equal in exact arithmetic but rounds
    // differently, and the comparison below has no tolerance.
    for (int y = 0; y < h; ++y) {
        std::vector<TSRComplex> line(w);
        for (int x = 0; x < w; ++x)
            line[x] = TSRComplex{input[size_t(y) * w + x], 0.0f};
        RadixFFT(line.data(), &rows[size_t(y) * w], w);
    }
    for (int x = 0; x < w; ++x) {
        std::vector<TSRComplex> col(h);
        for (int y = 0; y < h; ++y)
            col[y] = rows[size_t(y) * w + x];
        RadixFFT(col.data(), col.data(), h);
        for (int y = 0; y < h; ++y) {
            // ASSERT stops at the first mismatch, where EXPECT could report thousands.
            ASSERT_EQ(col[y].Re, re[0][size_t(y) * w + x]) << x << "," << y;
            ASSERT_EQ(col[y].Im, im[0][size_t(y) * w + x]) << x << "," << y;
        }
    }
}
