#include "core/Antialias.h"
#include "core/DataContainer.h"
#include "common/TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace {

struct Plane
{
    int w, h;
    std::vector<float> v;
    Plane(int w_, int h_) : w(w_), h(h_), v(size_t(w_) * h_, 0.0f) {}
    float at(int x, int y) const { return v[size_t(x) + size_t(y) * w]; }
    void line(double x1, double y1, double x2, double y2, float value = 1.0f)
    {
        oi::drawAntialiasedLineToPlane(v.data(), w, h, x1, y1, x2, y2, value);
    }
};

using Expected = std::map<std::pair<int, int>, float>;

// Every pixel equals its entry in want, or 0 when it has none.
void expectPlane(const Plane &p, const Expected &want, const char *what)
{
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            auto it = want.find({x, y});
            const float e = it == want.end() ? 0.0f : it->second;
            EXPECT_FLOAT_EQ(p.at(x, y), e) << what << " at (" << x << ", " << y << ")";
        }
}

struct LineCase
{
    const char *what;
    double x1, y1, x2, y2;
    Expected want;
};

const std::vector<LineCase> &lineCases()
{
    static const std::vector<LineCase> cases = {
        {"horizontal 2..6", 2, 4, 6, 4, {{{2, 4}, 0.5f}, {{3, 4}, 1}, {{4, 4}, 1}, {{5, 4}, 1}, {{6, 4}, 0.5f}}},
        // round(0.5) = 0 and round(3.5) = 4, halves to even; the far end's gap is 0.
        {"half-pixel ends", 0.5, 0, 3.5, 0, {{{0, 0}, 1}, {{1, 0}, 1}, {{2, 0}, 1}, {{3, 0}, 1}}},
        {"steep 1..7", 4, 1, 4, 7,
         {{{4, 1}, 0.5f}, {{4, 2}, 1}, {{4, 3}, 1}, {{4, 4}, 1}, {{4, 5}, 1}, {{4, 6}, 1}, {{4, 7}, 0.5f}}},
        {"reversed", 5, 2, 1, 2, {{{1, 2}, 0.5f}, {{2, 2}, 1}, {{3, 2}, 1}, {{4, 2}, 1}, {{5, 2}, 0.5f}}},
        // Columns -3..-1 and the end's half all land in column 0: 0.5, then
        // three full blends, then column 0's own full plot.
        {"starts at column -3", -3, 1, 2, 1, {{{0, 1}, 1}, {{1, 1}, 1}, {{2, 1}, 0.5f}}},
        // Half a pixel down: each plot splits between rows 3 and 4.
        {"between rows", 1, 3.5, 3, 3.5,
         {{{1, 3}, 0.25f}, {{1, 4}, 0.25f}, {{2, 3}, 0.5f}, {{2, 4}, 0.5f}, {{3, 3}, 0.25f}, {{3, 4}, 0.25f}}},
    };
    return cases;
}

} // namespace

TEST(Antialias, PlaneLineTable)
{
    for (const LineCase &c : lineCases()) {
        Plane p(9, 9);
        p.line(c.x1, c.y1, c.x2, c.y2);
        expectPlane(p, c.want, c.what);
    }
}

TEST(Antialias, ContainerLineTable)
{
    for (const LineCase &c : lineCases()) {
        TDataContainer d(9, 9);
        DrawAntialiasedLineToData(d, c.x1, c.y1, c.x2, c.y2, 1.0f);
        Plane p(9, 9);
        p.v.assign(d.ImageDataPtr(), d.ImageDataPtr() + 81);
        expectPlane(p, c.want, c.what);
    }
    // A container without its plane is left alone.
    oitest::LogCapture log;
    TDataContainer broken(0, 4);
    DrawAntialiasedLineToData(broken, 0, 0, 3, 3, 1.0f);
}

TEST(Antialias, PlaneLineBlendsTowardsValue)
{
    // old x (1 - t) + value x t, once per plot.
    Plane p(9, 9);
    for (float &f : p.v)
        f = 0.2f;
    p.line(2, 4, 6, 4, 0.6f);
    EXPECT_FLOAT_EQ(p.at(2, 4), 0.2f * 0.5f + 0.6f * 0.5f);
    EXPECT_FLOAT_EQ(p.at(4, 4), 0.6f);
    EXPECT_FLOAT_EQ(p.at(4, 5), 0.2f);
}

TEST(Antialias, CanvasLineTable)
{
    // A white line over black gives round(255 t); the same table as the plane.
    for (const LineCase &c : lineCases()) {
        auto bmp = oi::Bitmap24::create(9, 9);
        ASSERT_TRUE(bmp);
        DrawAntialiasedLine(*bmp, c.x1, c.y1, c.x2, c.y2, MakeColor(255, 255, 255));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                auto it = c.want.find({x, y});
                float t = it == c.want.end() ? 0.0f : it->second;
                int level = int(std::nearbyint(255.0 * t));
                EXPECT_EQ(bmp->pixel(x, y), qRgb(level, level, level)) << c.what << " at (" << x << ", " << y << ")";
            }
    }
}

TEST(Antialias, CanvasLineHalfLevelsAndColourOrder)
{
    auto bmp = oi::Bitmap24::create(12, 6);
    ASSERT_TRUE(bmp);
    // Red in bits 0..7, green 8..15, blue 16..23; bytes stored blue, green, red.
    DrawAntialiasedLine(*bmp, 2, 2, 8, 2, MakeColor(200, 100, 50));
    EXPECT_EQ(bmp->pixel(2, 2), qRgb(100, 50, 25));
    EXPECT_EQ(bmp->pixel(5, 2), qRgb(200, 100, 50));
    EXPECT_EQ(bmp->scanLine(2)[3 * 5 + 0], 50); // blue first
    EXPECT_EQ(bmp->scanLine(2)[3 * 5 + 2], 200);
    // Over white a white line changes nothing.
    auto white = oi::Bitmap24::create(12, 6);
    white->fill(255, 255, 255);
    DrawAntialiasedLine(*white, 0.3, 1.7, 11.2, 4.1, MakeColor(255, 255, 255));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(white->pixel(x, y), qRgb(255, 255, 255));
}

TEST(Antialias, ZeroLengthLineLeavesADot)
{
    Plane p(7, 7);
    p.line(3, 3, 3, 3);
    // Two half-weight plots into the same pixel: 0.5, then 0.75.
    expectPlane(p, {{{3, 3}, 0.75f}}, "dot");
    Plane q(7, 7);
    q.line(2.4, 4.6, 2.4, 4.6);
    float sum = 0;
    for (float f : q.v) {
        ASSERT_TRUE(std::isfinite(f));
        sum += f;
    }
    EXPECT_GT(sum, 0.0f);
    EXPECT_GT(q.at(2, 4) + q.at(2, 5), 0.0f); // at round(X1)
}

TEST(Antialias, NonFiniteCoordinatesDrawNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double bad[][4] = {{nan, 1, 5, 1}, {1, nan, 5, 1}, {1, 1, inf, 1}, {1, 1, 5, -inf}, {-1.7e308, 0, 1.7e308, 0}};
    for (auto &b : bad) {
        Plane p(6, 6);
        p.line(b[0], b[1], b[2], b[3]);
        expectPlane(p, {}, "non-finite");
        auto bmp = oi::Bitmap24::create(6, 6);
        DrawAntialiasedLine(*bmp, b[0], b[1], b[2], b[3], MakeColor(255, 255, 255));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(bmp->pixel(x, y), qRgb(0, 0, 0));
    }
}

TEST(Antialias, LinesPastEveryEdgeStayInside)
{
    // Every direction, lengths far beyond the plane, fractional and absurd ends.
    // In the sanitizer build any write outside the plane or any float-to-int
    // overflow stops the test.
    const double ends[] = {-1e30, -1e6, -40.3, -3.5, -0.5, 0, 2.25, 4, 8.75, 13.5, 70.1, 1e6, 1e30};
    for (int w : {1, 2, 5, 9}) {
        for (int h : {1, 3, 9}) {
            for (double x1 : ends)
                for (double y2 : ends) {
                    for (int dir = 0; dir < 2; ++dir) {
                        Plane p(w, h);
                        const double a[4] = {x1, 2.0, 3.0, y2};
                        if (dir == 0)
                            p.line(a[0], a[1], a[2], a[3]);
                        else
                            p.line(a[1], a[0], a[3], a[2]);
                        for (float f : p.v)
                            ASSERT_TRUE(f >= 0.0f && f <= 1.0f) << w << "x" << h << " " << x1 << " " << y2;
                        auto bmp = oi::Bitmap24::create(w, h);
                        DrawAntialiasedLine(*bmp, a[0], a[1], a[2], a[3], MakeColor(255, 255, 255));
                        DrawAntialiasedLine(*bmp, a[1], a[0], a[3], a[2], MakeColor(255, 255, 255));
                    }
                }
        }
    }
}

TEST(Antialias, OverlongLinePilesUpSymmetrically)
{
    // A horizontal line through the middle row of an odd plane, much longer
    // than the plane, fills the row evenly; both ends clamp onto the edges.
    for (double half : {6.3, 40.2, 1e5, 1e30}) {
        Plane p(9, 9);
        p.line(4 - half, 4, 4 + half, 4);
        for (int x = 0; x < 9; ++x) {
            EXPECT_FLOAT_EQ(p.at(x, 4), 1.0f) << half << " col " << x;
            EXPECT_EQ(p.at(x, 3), 0.0f);
            EXPECT_EQ(p.at(x, 5), 0.0f);
        }
    }
    // Past the far edges at an angle: mirror symmetry about the centre.
    Plane p(9, 9);
    p.line(4 - 30 * 0.9, 4 - 30 * 0.35, 4 + 30 * 0.9, 4 + 30 * 0.35);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_NEAR(p.at(x, y), p.at(8 - x, 8 - y), 1e-6) << x << "," << y;
}
