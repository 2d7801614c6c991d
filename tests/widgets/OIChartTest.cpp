// The histogram picture against constructed histograms whose expected bar
// heights are worked out by hand.
#include "widgets/OIChart.h"

#include <gtest/gtest.h>
#include <QColor>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

struct Stats
{
    float Bins[256][3];
};

Stats grey(const std::vector<std::pair<int, float>> &counts)
{
    Stats s{};
    for (auto [bin, n] : counts)
        for (int c = 0; c < 3; ++c)
            s.Bins[bin][c] = n;
    return s;
}

const QColor kBack(70, 70, 70);

bool isBack(QRgb p) { return qRed(p) == 70 && qGreen(p) == 70 && qBlue(p) == 70; }

// Rows of column x that are not background.
std::pair<int, int> barRows(const oi::Bitmap24 &b, int x)
{
    int first = -1, last = -1;
    for (int y = 0; y < b.height(); ++y)
        if (!isBack(b.pixel(x, y))) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

} // namespace

TEST(OIChart, GreyHighestBinFillsRowsOneTo109AndOthersScale)
{
    // 1000 at bin 10 scales to the full 110 rows; 500 rounds to 55 rows.
    Stats s = grey({{10, 1000.f}, {20, 500.f}, {30, 5.f}});
    auto b = RenderHistogramChart(s, 0, kBack, 0, OICS_MIXED);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width(), 256);
    EXPECT_EQ(b->height(), 110);
    EXPECT_EQ(barRows(*b, 10), std::make_pair(1, 109));
    EXPECT_EQ(barRows(*b, 20), std::make_pair(110 - 55 + 1, 109));
    // 5 * 0.11 = 0.55 rounds to 1: no pixel at all.
    EXPECT_EQ(barRows(*b, 30).first, -1);
    EXPECT_TRUE(isBack(b->pixel(10, 0)));
    EXPECT_TRUE(isBack(b->pixel(0, 109)));
    // Mixed grey: light grey body and tops.
    EXPECT_EQ(b->pixel(10, 50), qRgb(210, 210, 210));
    EXPECT_EQ(b->pixel(10, 1), qRgb(210, 210, 210));
}

TEST(OIChart, ScaleStepCutsTheHigherBins)
{
    // Step 2: the third-highest count (100) is the full height; 400 and 200
    // are cut at row 1, 50 draws 55 rows.
    Stats s = grey({{1, 400.f}, {2, 200.f}, {3, 100.f}, {4, 50.f}});
    auto b = RenderHistogramChart(s, 0, kBack, 2, OICS_MIXED);
    EXPECT_EQ(barRows(*b, 1), std::make_pair(1, 109));
    EXPECT_EQ(barRows(*b, 2), std::make_pair(1, 109));
    EXPECT_EQ(barRows(*b, 3), std::make_pair(1, 109));
    EXPECT_EQ(barRows(*b, 4), std::make_pair(56, 109));
}

TEST(OIChart, OverlayGreyIsBlueWithDarkerTops)
{
    Stats s = grey({{100, 80.f}, {101, 40.f}});
    auto b = RenderHistogramChart(s, 0, kBack, 0, OICS_OVERLAY);
    EXPECT_EQ(b->pixel(100, 1), qRgb(0, 0, 200));
    EXPECT_EQ(b->pixel(100, 2), qRgb(0, 0, 255));
    EXPECT_EQ(b->pixel(100, 109), qRgb(0, 0, 255));
    // 40/80 * 110 = 55 rows: top at 56.
    EXPECT_EQ(b->pixel(101, 56), qRgb(0, 0, 200));
    EXPECT_TRUE(isBack(b->pixel(101, 55)));
}

TEST(OIChart, SingleChannelDrawsOnlyThatChannel)
{
    Stats s = grey({{50, 10.f}});
    for (TOIChartStyle style : {OICS_MIXED, OICS_OVERLAY}) {
        auto b = RenderHistogramChart(s, 1, kBack, 0, style);
        EXPECT_EQ(b->pixel(50, 1), qRgb(200, 0, 0));
        EXPECT_EQ(b->pixel(50, 60), qRgb(255, 0, 0));
        for (int y = 0; y < 110; ++y)
            for (int x = 0; x < 256; ++x) {
                QRgb p = b->pixel(x, y);
                EXPECT_TRUE(isBack(p) || (qGreen(p) == 0 && qBlue(p) == 0)) << x << "," << y;
            }
    }
}

TEST(OIChart, MixedCombinesAdditivelyWithTheGreyExceptions)
{
    // Red 100 (full), green 50 (55 rows), blue 0, in one bin.
    Stats s{};
    s.Bins[7][0] = 100.f;
    s.Bins[7][1] = 50.f;
    // Reference of step 0: mean(100, 50, 0) = 50 -> red cut at the top,
    // green full height: the two overlap into yellow.
    auto b = RenderHistogramChart(s, 0, kBack, 0, OICS_MIXED);
    EXPECT_EQ(b->pixel(7, 60), qRgb(255, 255, 0));
    EXPECT_EQ(b->pixel(7, 1), qRgb(200, 200, 0));
    // Two channels at 255 and the third at 200 read as grey 180.
    Stats t{};
    t.Bins[9][0] = 30.f;
    t.Bins[9][1] = 30.f;
    t.Bins[9][2] = 15.f; // half height: its top meets the others' bodies
    auto c = RenderHistogramChart(t, 0, kBack, 0, OICS_MIXED);
    // Reference = (30 + 30 + 15) / 3 = 25: red and green fill rows 1..109;
    // blue 15 * 110 / 25 = 66 rows, top at row 45.
    EXPECT_EQ(c->pixel(9, 45), qRgb(180, 180, 180));
    EXPECT_EQ(c->pixel(9, 44), qRgb(255, 255, 0));
    EXPECT_EQ(c->pixel(9, 80), qRgb(210, 210, 210));
    EXPECT_EQ(c->pixel(9, 30), qRgb(255, 255, 0));
}

TEST(OIChart, GreyBackgroundDoesNotTurnLightGrey)
{
    // The light-grey rule needs every component to differ from the background.
    Stats s = grey({{3, 10.f}});
    auto b = RenderHistogramChart(s, 0, QColor(255, 255, 255), 0, OICS_MIXED);
    EXPECT_EQ(b->pixel(3, 60), qRgb(255, 255, 255));
    EXPECT_EQ(b->pixel(3, 1), qRgb(210, 210, 210));
}

TEST(OIChart, CountThatRoundsToOneWritesNothingAndTallBarsKeepRowZero)
{
    // 1e6 at step 0 fills its column; a count giving 1.4 rows rounds to 1.
    Stats s = grey({{0, 1e6f}, {255, 1e6f * 1.4f / 110.f}, {128, 1e6f * 1.6f / 110.f}});
    auto b = RenderHistogramChart(s, 0, kBack, 0, OICS_OVERLAY);
    EXPECT_EQ(barRows(*b, 255).first, -1);
    // Two rows round to a single dark top pixel on the last row.
    EXPECT_EQ(barRows(*b, 128), std::make_pair(109, 109));
    EXPECT_EQ(b->pixel(128, 109), qRgb(0, 0, 200));
    EXPECT_TRUE(isBack(b->pixel(0, 0)));
}

TEST(OIChart, ZeroOrNonFiniteReferenceGivesTheBackground)
{
    // Three non-empty bins but step 5 asks for the sixth highest.
    Stats s = grey({{1, 5.f}, {2, 6.f}, {3, 7.f}});
    Stats inf = grey({{1, std::numeric_limits<float>::infinity()}});
    Stats nan = grey({{1, std::numeric_limits<float>::quiet_NaN()}});
    for (const Stats *st : {&s, &inf, &nan}) {
        auto b = RenderHistogramChart(*st, 0, kBack, st == &s ? 5 : 0, OICS_MIXED);
        ASSERT_TRUE(b);
        for (int y = 0; y < 110; ++y)
            for (int x = 0; x < 256; ++x)
                ASSERT_TRUE(isBack(b->pixel(x, y))) << x << "," << y;
    }
}

TEST(OIChart, OutOfRangeAndOddCountsStayInBounds)
{
    Stats s{};
    s.Bins[0][0] = -50.f;
    s.Bins[1][1] = std::numeric_limits<float>::quiet_NaN();
    s.Bins[2][2] = 3e38f;
    s.Bins[3][0] = 10.f;
    s.Bins[3][1] = 10.f;
    s.Bins[3][2] = 10.f;
    for (int step : {-3, 0, 9, 400}) {
        auto b = RenderHistogramChart(s, 0, kBack, step, OICS_MIXED);
        ASSERT_TRUE(b);
        EXPECT_TRUE(isBack(b->pixel(0, 60)));
    }
}

TEST(OIChart, SortSinglesSortsAscending)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-100.f, 100.f);
    for (int n : {1, 2, 3, 17, 256}) {
        std::vector<float> v(n);
        for (float &x : v)
            x = std::floor(d(rng)); // with repeats
        std::vector<float> ref = v;
        std::sort(ref.begin(), ref.end());
        SortSingles(v.data(), 0, n - 1);
        EXPECT_EQ(v, ref);
    }
    // A sub-range only.
    std::vector<float> w{5, 4, 3, 2, 1};
    SortSingles(w.data(), 1, 3);
    EXPECT_EQ(w, (std::vector<float>{5, 2, 3, 4, 1}));
}
