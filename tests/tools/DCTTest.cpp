// The DCT unit against scipy's orthonormal DCT-II, against its own definition
// as a matrix product (bit for bit), and as a round trip.
#include "common/PythonOracle.h"
#include "tools/filters/DCT.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kCases = 20;

std::vector<float> seeded(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float &x : v)
        x = d(gen);
    return v;
}

oitest::PyArray asArray(const std::vector<float> &v, std::vector<long> shape)
{
    return oitest::PyArray{std::vector<double>(v.begin(), v.end()), std::move(shape)};
}

template <int N> const float *table()
{
    if constexpr (N == 8)
        return DCTTable8().data();
    else
        return DCTTable16().data();
}

template <int N> std::array<float, N> dct1D(const std::array<float, N> &x, bool inverse)
{
    if constexpr (N == 8)
        return DCT1D8(x, inverse);
    else
        return DCT1D16(x, inverse);
}

template <int N> void dct2D(const TDCTBlock &in, TDCTBlock &out, bool inverse)
{
    if constexpr (N == 8)
        DCT2D8(in, out, inverse);
    else
        DCT2D16(in, out, inverse);
}

// The definition: the first term, then the others added in index order.
template <int N> std::array<float, N> matrixProduct(const std::array<float, N> &x, bool inverse)
{
    const float *C = table<N>();
    std::array<float, N> y;
    for (int j = 0; j < N; ++j) {
        auto w = [&](int i) { return inverse ? C[i * N + j] : C[j * N + i]; };
        float s = x[0] * w(0);
        for (int i = 1; i < N; ++i)
            s += x[i] * w(i);
        y[j] = s;
    }
    return y;
}

// The 2-D definition: 1-D over the rows, transpose, 1-D over the rows,
// transpose back.
template <int N> TDCTBlock rowsThenColumns(const TDCTBlock &in, bool inverse)
{
    TDCTBlock t{};
    for (int r = 0; r < N; ++r) {
        std::array<float, N> row;
        for (int c = 0; c < N; ++c)
            row[c] = in[r * kDCTBlockStride + c];
        row = matrixProduct<N>(row, inverse);
        for (int c = 0; c < N; ++c)
            t[c * kDCTBlockStride + r] = row[c]; // transposed
    }
    TDCTBlock out{};
    for (int r = 0; r < N; ++r) {
        std::array<float, N> row;
        for (int c = 0; c < N; ++c)
            row[c] = t[r * kDCTBlockStride + c];
        row = matrixProduct<N>(row, inverse);
        for (int c = 0; c < N; ++c)
            out[c * kDCTBlockStride + r] = row[c]; // back
    }
    return out;
}

template <int N> TDCTBlock blockOf(const std::vector<float> &v, int index, float fill = 0.0f)
{
    TDCTBlock b;
    b.fill(fill);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
            b[r * kDCTBlockStride + c] = v[static_cast<size_t>(index) * N * N + r * N + c];
    return b;
}

template <int N> void checkAgainstScipy()
{
    ASSERT_TRUE(oitest::pythonHas("numpy scipy.fft")) << "/usr/bin/python3 with numpy and scipy is needed";
    const std::vector<float> vectors = seeded(size_t(kCases) * N, 100 + N);
    const std::vector<float> blocks = seeded(size_t(kCases) * N * N, 200 + N);
    const auto out = oitest::runPython("import scipy.fft as f\n"
                                       "v = inputs['v']; b = inputs['b']\n"
                                       "outputs['dct'] = f.dct(v, type=2, norm='ortho', axis=1)\n"
                                       "outputs['idct'] = f.idct(v, type=2, norm='ortho', axis=1)\n"
                                       "outputs['dctn'] = f.dctn(b, type=2, norm='ortho', axes=(1, 2))\n"
                                       "outputs['idctn'] = f.idctn(b, type=2, norm='ortho', axes=(1, 2))\n",
                                       {{"v", asArray(vectors, {kCases, N})}, {"b", asArray(blocks, {kCases, N, N})}});
    ASSERT_EQ(out.size(), 4u);
    // The transform is Single; scipy's is double.
    const double tolerance = 4e-6;
    double worst = 0.0;
    for (int i = 0; i < kCases; ++i) {
        std::array<float, N> x;
        std::copy_n(vectors.begin() + i * N, N, x.begin());
        const auto forward = dct1D<N>(x, false);
        const auto inverse = dct1D<N>(x, true);
        for (int k = 0; k < N; ++k) {
            EXPECT_NEAR(forward[k], out.at("dct").data[i * N + k], tolerance) << "case " << i << " k " << k;
            EXPECT_NEAR(inverse[k], out.at("idct").data[i * N + k], tolerance) << "case " << i << " n " << k;
            worst = std::max(worst, std::fabs(forward[k] - out.at("dct").data[i * N + k]));
        }
        const TDCTBlock b = blockOf<N>(blocks, i);
        TDCTBlock f{}, g{};
        dct2D<N>(b, f, false);
        dct2D<N>(b, g, true);
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) {
                const size_t o = static_cast<size_t>(i) * N * N + r * N + c;
                EXPECT_NEAR(f[r * kDCTBlockStride + c], out.at("dctn").data[o], tolerance) << i << " " << r << " " << c;
                EXPECT_NEAR(g[r * kDCTBlockStride + c], out.at("idctn").data[o], tolerance)
                    << i << " " << r << " " << c;
                worst = std::max(worst, std::fabs(f[r * kDCTBlockStride + c] - out.at("dctn").data[o]));
            }
    }
    ::testing::Test::RecordProperty("largest_difference_" + std::to_string(N), std::to_string(worst));
}

template <int N> void checkDefinitionBitForBit()
{
    const std::vector<float> vectors = seeded(size_t(kCases) * N, 300 + N);
    for (int i = 0; i < kCases; ++i) {
        std::array<float, N> x;
        std::copy_n(vectors.begin() + i * N, N, x.begin());
        for (bool inverse : {false, true}) {
            const auto got = dct1D<N>(x, inverse);
            const auto want = matrixProduct<N>(x, inverse);
            EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof got), 0) << "case " << i << " inverse " << inverse;
        }
    }
    const std::vector<float> blocks = seeded(size_t(kCases) * N * N, 400 + N);
    for (int i = 0; i < kCases; ++i) {
        const TDCTBlock b = blockOf<N>(blocks, i);
        for (bool inverse : {false, true}) {
            TDCTBlock got{};
            dct2D<N>(b, got, inverse);
            const TDCTBlock want = rowsThenColumns<N>(b, inverse);
            for (int r = 0; r < N; ++r)
                EXPECT_EQ(std::memcmp(&got[r * kDCTBlockStride], &want[r * kDCTBlockStride], N * sizeof(float)), 0)
                    << "case " << i << " row " << r << " inverse " << inverse;
        }
    }
}

template <int N> void checkRoundTrip()
{
    const std::vector<float> blocks = seeded(size_t(kCases) * N * N, 500 + N);
    const std::vector<float> vectors = seeded(size_t(kCases) * N, 600 + N);
    for (int i = 0; i < kCases; ++i) {
        const TDCTBlock b = blockOf<N>(blocks, i);
        TDCTBlock f{}, back{};
        dct2D<N>(b, f, false);
        dct2D<N>(f, back, true);
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c)
                EXPECT_NEAR(back[r * kDCTBlockStride + c], b[r * kDCTBlockStride + c], 1e-6);
        std::array<float, N> x;
        std::copy_n(vectors.begin() + i * N, N, x.begin());
        const auto y = dct1D<N>(dct1D<N>(x, false), true);
        for (int k = 0; k < N; ++k)
            EXPECT_NEAR(y[k], x[k], 1e-6);
    }
}

} // namespace

TEST(DCT, MatchesScipyOrthonormalDCT8)
{
    checkAgainstScipy<8>();
}

TEST(DCT, MatchesScipyOrthonormalDCT16)
{
    checkAgainstScipy<16>();
}

TEST(DCT, TransformsEqualTheirMatrixProductBitForBit)
{
    checkDefinitionBitForBit<8>();
    checkDefinitionBitForBit<16>();
}

TEST(DCT, ForwardThenInverseIsTheIdentity)
{
    checkRoundTrip<8>();
    checkRoundTrip<16>();
}

TEST(DCT, EightPointBlockTransformTouchesOnlyItsCorner)
{
    const std::vector<float> v = seeded(256, 7);
    TDCTBlock in;
    std::copy(v.begin(), v.end(), in.begin());
    for (bool inverse : {false, true}) {
        TDCTBlock out;
        out.fill(-42.0f);
        DCT2D8(in, out, inverse);
        // The corner depends only on the input's corner.
        TDCTBlock corner = in;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                if (r >= 8 || c >= 8)
                    corner[r * 16 + c] = 1e6f;
        TDCTBlock again;
        DCT2D8(corner, again, inverse);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) {
                if (r < 8 && c < 8) {
                    EXPECT_EQ(out[r * 16 + c], again[r * 16 + c]) << r << " " << c;
                    EXPECT_NE(out[r * 16 + c], -42.0f);
                } else {
                    EXPECT_EQ(out[r * 16 + c], -42.0f) << "outside the corner: " << r << " " << c;
                }
            }
    }
}

TEST(DCT, ConstantBlockHasOnlyItsDC)
{
    // An analytic case: a constant c over N x N has DC = N c and nothing else.
    for (int n : {8, 16}) {
        TDCTBlock in;
        in.fill(0.25f);
        TDCTBlock out{};
        if (n == 8)
            DCT2D8(in, out, false);
        else
            DCT2D16(in, out, false);
        EXPECT_NEAR(out[0], n * 0.25, 1e-6);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                if (r || c) {
                    EXPECT_NEAR(out[r * 16 + c], 0.0, 1e-6) << n << ": " << r << " " << c;
                }
            }
    }
}
