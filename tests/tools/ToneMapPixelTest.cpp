// The simple tone-mapping rule over whole rows against the rule written out
// with the library's pow, step by step as the tool rounds (Single where it
// stores a Single): within 1e-6 everywhere, on a seeded table of ordinary
// values and on the awkward ones (zero, negative, NaN, infinite, tiny and
// huge channels; bases that overflow; integer exponents on negative bases).
#include "tools/multiscale/ToneMapThread.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

float oracleChannel(const tonemap::TOperator &op, float c, float cAvg, float l)
{
    if (!(c > 0.0f))
        return 0.0f;
    const double chroma = op.Chromatic;
    const float local = static_cast<float>(chroma * c + (1.0 - chroma) * l);
    const float global = static_cast<float>(chroma * cAvg + (1.0 - chroma) * op.AvLum);
    const float ia = static_cast<float>(op.Light * static_cast<double>(local) + (1.0 - op.Light) * global);
    const float fia = static_cast<float>(static_cast<double>(op.F) * ia);
    const float p = static_cast<float>(std::pow(static_cast<double>(fia), static_cast<double>(op.M)));
    const float out = static_cast<float>(c / (static_cast<double>(c) + p));
    if (std::isnan(out))
        return 0.0f;
    return std::max(std::min(out, 1.0f), 0.0f);
}

TRGB96Pixel oracle(const tonemap::TOperator &op, const TRGB96Pixel &in)
{
    const float l = static_cast<float>(0.2125 * in.Red + 0.7154 * in.Green + 0.0721 * in.Blue);
    return {oracleChannel(op, in.Red, op.ChannelAverage.Red, l), oracleChannel(op, in.Green, op.ChannelAverage.Green, l),
            oracleChannel(op, in.Blue, op.ChannelAverage.Blue, l)};
}

tonemap::TOperator makeOperator(float intensity, float contrast, float chromatic, float light)
{
    tonemap::TStatistics st;
    st.ChannelAverage = {0.31f, 0.42f, 0.18f};
    st.MinLum = 0.001f;
    st.MaxLum = 3.5f;
    st.AvLum = 0.36f;
    st.LogAvLum = std::log(0.36f);
    st.Count = 1000;
    TToneMapParams p;
    p.Intensity = intensity;
    p.Contrast = contrast;
    p.Chromatic = chromatic;
    p.Light = light;
    return tonemap::MakeOperator(p, st);
}

// Rows of Count pixels: the row function, and Pixel pixel by pixel, against
// the oracle.
float worstOver(const tonemap::TOperator &op, const std::vector<float> &row)
{
    const int n = int(row.size() / 3);
    std::vector<float> out(row.size()), inPlace = row;
    tonemap::PixelRow(op, row.data(), out.data(), n);
    tonemap::PixelRow(op, inPlace.data(), inPlace.data(), n);
    float worst = 0.0f;
    for (int i = 0; i < n; ++i) {
        const TRGB96Pixel in{row[3 * i], row[3 * i + 1], row[3 * i + 2]};
        const TRGB96Pixel want = oracle(op, in), one = tonemap::Pixel(op, in);
        const float w[3] = {want.Red, want.Green, want.Blue};
        const float p[3] = {one.Red, one.Green, one.Blue};
        for (int ch = 0; ch < 3; ++ch) {
            const float got = out[3 * i + ch];
            EXPECT_FALSE(std::isnan(got));
            EXPECT_GE(got, 0.0f);
            EXPECT_LE(got, 1.0f);
            EXPECT_EQ(got, inPlace[3 * i + ch]) << "pixel " << i;
            EXPECT_EQ(got, p[ch]) << "pixel " << i; // one pixel alone gives the same bits
            const float d = std::fabs(got - w[ch]);
            EXPECT_LE(d, 1e-6f) << "pixel " << i << " channel " << ch << " (" << in.Red << ", " << in.Green << ", "
                                << in.Blue << "): " << got << " against " << w[ch];
            worst = std::max(worst, d);
        }
    }
    return worst;
}

} // namespace

TEST(ToneMapPixelRow, EqualsTheLibraryPowRuleOnASeededTable)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> wide(-3.0f, 3.0f);
    std::vector<float> row;
    for (int i = 0; i < 3 * 4099; ++i) // not a multiple of four pixels
        row.push_back(i % 5 == 0 ? std::exp2(wide(rng) * 10.0f) * 0.3f : unit(rng) * 1.2f - 0.05f);
    float worst = 0.0f;
    // Intensity, Contrast (0: automatic exponent), Chromatic, Light.
    const float cases[][4] = {{0, 0, 1, 0.5f},  {-2, 0, 1, 0.2f},  {3.5f, 0, 1, 1},   {10, 0, 0.3f, 0.7f},
                              {-9.9f, 0, 0, 0.5f}, {0, 1, 1, 0.5f}, {1, 2, 0.5f, 0.4f}, {-1, 0.37f, 1.5f, 0.9f},
                              {0.5f, 3.3f, 1, 0}, {-5, 0.05f, -0.5f, 1.2f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2] << " " << c[3]);
        worst = std::max(worst, worstOver(makeOperator(c[0], c[1], c[2], c[3]), row));
    }
    std::printf("largest difference to the library pow rule: %.3g\n", double(worst));
}

TEST(ToneMapPixelRow, AwkwardValuesFollowTheLibraryPowRule)
{
    const float special[] = {0.0f, -0.0f, -0.2f, kNaN, kInf, -kInf, 1e-45f, 1e-38f, 3e-30f, 1e-6f,
                             0.5f, 1.0f,  7.0f,  1e10f, 3e38f, -3e38f};
    std::vector<float> row;
    for (float r : special)
        for (float g : special)
            row.insert(row.end(), {r, g, 0.25f});
    for (float b : special)
        row.insert(row.end(), {0.3f, 0.6f, b});
    // Exponents 1 and 2 on negative bases (a negative luminance mixed in),
    // an overflowing f, zero and negative Light and Chromatic outside 0..1.
    const float cases[][4] = {{0, 0, 1, 0.5f}, {0, 1, 0, 0.5f},  {0, 2, -1, 1},  {-100, 0, 1, 0.5f},
                              {-88, 1, 1, 0.5f}, {100, 0, 1, 0.5f}, {0, 40, 1, 1}, {0, 0.001f, 2, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2] << " " << c[3]);
        worstOver(makeOperator(c[0], c[1], c[2], c[3]), row);
    }
}

// The power in Single (exponents up to 2 in magnitude) across the whole range
// of bases: channel values from far below the smallest normal Single to the
// largest, under intensities that push fIa^m to underflow and to overflow,
// and exponents either side of the limit where the rule keeps the power in
// double.
TEST(ToneMapPixelRow, SinglePowerFollowsTheLibraryPowRuleOverTheWholeRange)
{
    std::vector<float> row;
    for (int e = -149; e <= 127; ++e)
        for (float m : {1.0f, 1.37f, 1.999f})
            row.insert(row.end(), {std::ldexp(m, e), std::ldexp(m, -e / 2), 0.5f});
    float worst = 0.0f;
    for (float contrast : {0.0f, 0.3f, 0.5f, 0.77f, 1.0f, 1.5f, 2.0f, 2.0001f, -0.4f, -1.3f, -2.0f})
        for (float intensity : {0.0f, -40.0f, 40.0f, 3.0f})
            for (float light : {0.0f, 0.5f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << contrast << " " << intensity << " " << light);
                worst = std::max(worst, worstOver(makeOperator(intensity, contrast, 1.0f, light), row));
            }
    std::printf("largest difference to the library pow rule: %.3g\n", double(worst));
}
