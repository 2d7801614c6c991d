// The surface plot's arithmetic, without OpenGL.
#include "ui/plot/ThreeDPlotHelper.h"
#include <gtest/gtest.h>
#include <QLocale>
#include <cmath>

namespace {

// Every pixel's grey value tells where it was read: x * 2048 + y (exact in
// single precision, also after (r + g + b) / 3, for coordinates below 2048).
TRGB96Pixel coordPixel(int w, int h, int x, int y)
{
    // Reads outside the image give 0, which decodes to pixel (0, 0). A sampler that strays over
    // the edge therefore shows up as a wrong coordinate.
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {0.0f, 0.0f, 0.0f};
    // For example x = 37, y = 21 gives 37 * 2048 + 21 = 75797. The largest value, 2047 * 2048 +
    // 2047 = 4194303, stays below 2^24 even when three channels are summed, so float keeps it
    // exact.
    const float v = static_cast<float>(x * 2048 + y);
    return {v, v, v};
}

// The pixel a sample came from, recovered from its grey value: 75797 / 2048 = 37 and 75797 % 2048
// = 21.
struct Decoded { int x, y; };
Decoded decode(float v)
{
    const int i = static_cast<int>(v);
    return {i / 2048, i % 2048};
}

TPlotSamples sampleCoords(int w, int h, bool valid, TRect roi, float &xs)
{
    // Samples an artificial image whose pixels carry their own coordinates. xs is an output: it
    // receives the grid spacing that belongs to the returned samples.
    return SamplePlotRegion(w, h, valid, roi, [w, h](int x, int y) { return coordPixel(w, h, x, y); }, xs);
}

TPlotSamples fromFunction(int w, int h, const std::function<float(int, int)> &f)
{
    // Builds samples directly, without an image. Values are stored row by row with x running
    // fastest, so the two loops must not be swapped.
    TPlotSamples s;
    s.Width = w;
    s.Height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.Values.push_back(f(x, y));
    return s;
}

} // namespace

TEST(ThreeDPlotSampling, GridSizesAndSampledPixels)
{
    struct Case { int dx, dy, cols, rows; bool perPixel; };
    // The longer side is limited to 128 samples and the shorter one is scaled with it and rounded:
    // 300 x 129 gives 129 * 128 / 300 = 55.04, so 55 rows, and 129 x 3 gives 2.98, so 3 rows. When
    // neither side exceeds 128, each pixel becomes one sample.
    const Case cases[] = {
        {1000, 500, 128, 64, false}, {1000, 1000, 128, 128, false}, {500, 1000, 64, 128, false},
        {300, 129, 128, 55, false},  {50, 30, 50, 30, true},        {128, 40, 128, 40, true},
        {128, 128, 128, 128, true},  {129, 3, 128, 3, false},
    };
    // The offset start makes a missing x1 or y1 visible, and the image is large enough that the
    // biggest region, ending at 1037 and 1021, is not clipped.
    const int W = 1100, H = 1100, x1 = 37, y1 = 21;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " x " << c.dy);
        float xs = -1.0f;
        const TPlotSamples s = sampleCoords(W, H, true, {x1, y1, x1 + c.dx, y1 + c.dy}, xs);
        ASSERT_EQ(s.Width, c.cols);
        ASSERT_EQ(s.Height, c.rows);
        // The columns share a width of 32 units, so the spacing is 0.25 for 128 columns and 0.64
        // for 50.
        EXPECT_FLOAT_EQ(xs, 32.0f / c.cols);
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.cols; ++j) {
                const Decoded d = decode(s.at(j, i));
                if (c.perPixel) {
                    ASSERT_EQ(d.x, x1 + j);
                    ASSERT_EQ(d.y, y1 + i);
                } else {
                    // Rows start on y1; columns start one step in and end on x2.
                    const double ex = x1 + (j + 1) * static_cast<double>(c.dx) / c.cols;
                    const double ey = y1 + i * static_cast<double>(c.dy) / c.rows;
                    // For 1000 x 500 the step is 1000 / 128 = 7.8125 both ways: column 0 is
                    // expected at 37 + 7.8125 = 44.8125 and row 1 at 21 + 7.8125 = 28.8125. Half a
                    // pixel is allowed for rounding to a whole coordinate, and the extra 0.001 for
                    // float error.
                    ASSERT_LE(std::fabs(d.x - ex), 0.5 + 1e-3) << j << "," << i;
                    ASSERT_LE(std::fabs(d.y - ey), 0.5 + 1e-3) << j << "," << i;
                }
            }
        if (!c.perPixel) {
            // The last column lands on x1 + dx itself, 1037 for the first case, while the first
            // row lands on y1 with no step added.
            EXPECT_EQ(decode(s.at(c.cols - 1, 0)).x, x1 + c.dx);
            EXPECT_EQ(decode(s.at(0, 0)).y, y1);
        }
    }
    float xs = 0.0f;
    const TPlotSamples s = sampleCoords(W, H, true, {x1, y1, x1 + 1000, y1 + 500}, xs);
    EXPECT_FLOAT_EQ(xs, 0.25f);
    EXPECT_EQ(s.Values.size(), 128u * 64u);
}

TEST(ThreeDPlotSampling, DragDirectionClampingAndNoRegion)
{
    float a = 0, b = 0, c = 0;
    // The same rectangle dragged from three different corners. The corners have to be put in order
    // before sampling, or the reversed drags would yield negative sizes.
    const TPlotSamples fwd = sampleCoords(400, 300, true, {10, 20, 260, 210}, a);
    const TPlotSamples back = sampleCoords(400, 300, true, {260, 210, 10, 20}, b);
    const TPlotSamples mixed = sampleCoords(400, 300, true, {260, 20, 10, 210}, c);
    EXPECT_EQ(fwd.Values, back.Values);
    EXPECT_EQ(fwd.Values, mixed.Values);
    EXPECT_EQ(a, b);

    // A region reaching past the image is cut to its last row and column.
    const TPlotSamples clipped = sampleCoords(100, 60, true, {-20, -5, 500, 400}, a);
    // With no valid region the whole image is used, from 0 to the last column 99 and last row 59.
    // The end is exclusive at one sample per pixel, which leaves 99 x 59 samples, the last of them
    // from pixel (98, 58).
    const TPlotSamples whole = sampleCoords(100, 60, false, {}, b);
    EXPECT_EQ(whole.Width, 99);
    EXPECT_EQ(whole.Height, 59);
    EXPECT_EQ(clipped.Values, whole.Values);
    EXPECT_EQ(decode(whole.at(98, 58)).x, 98);
    EXPECT_EQ(decode(whole.at(98, 58)).y, 58);
}

TEST(ThreeDPlotSampling, DegenerateRegionsEmitNothing)
{
    // A cell needs two samples each way. 1000 x 2 rounds to 2 * 128 / 1000 = 0.256, so no rows; 1
    // x 295 likewise loses its columns; 1 x 1 gives a single sample; and the others have no width,
    // no height or neither.
    const TRect rois[] = {{5, 5, 1005, 7}, {5, 5, 6, 6}, {5, 5, 5, 5}, {7, 3, 7, 900}, {3, 7, 1003, 7}, {5, 5, 6, 300}};
    for (const TRect &r : rois) {
        SCOPED_TRACE(testing::Message() << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom);
        float xs = 0.0f;
        const TPlotSamples s = sampleCoords(1100, 1100, true, r, xs);
        // The spacing is derived by dividing by the column count, so a grid with no columns must
        // not let infinity through to the geometry.
        EXPECT_TRUE(std::isfinite(xs));
        const TPlotGeometry g = BuildPlotGeometry(s, xs, 25, CHART_TOWER, TPlotColors{});
        EXPECT_TRUE(g.Surface.empty());
        EXPECT_TRUE(g.Grid.empty());
    }
    float xs = 1.0f;
    // An image with no pixels has no last row or column to clamp to, and must still return an
    // empty grid.
    EXPECT_EQ(sampleCoords(0, 0, false, {}, xs).Values.size(), 0u);
    // 1000 x 2 rounds the short side to no rows at all.
    const TPlotSamples thin = sampleCoords(1100, 1100, true, {0, 0, 1000, 2}, xs);
    EXPECT_EQ(thin.Values.size(), 0u);
}

TEST(ThreeDPlotHeights, FlatAndNaNRegionsStayFinite)
{
    // With equal samples the range is 0, so scaling by it would divide 0 by 0. The expected
    // outcome is height 0 everywhere and normals pointing straight up, whatever the value's sign.
    for (float v : {0.0f, 0.4f, -0.3f}) {
        const TPlotHeights h = ComputePlotHeights(fromFunction(6, 5, [v](int, int) { return v; }), 25);
        for (float x : h.H)
            EXPECT_EQ(x, 0.0f);
        for (const auto &n : h.Normals) {
            EXPECT_FLOAT_EQ(n[1], 1.0f);
            EXPECT_EQ(n[0], 0.0f);
        }
    }
    // Mixes NaN along the diagonals, infinity in what is left of the last column and ordinary
    // values elsewhere. One bad sample could spread through the range, the heights or the
    // neighbours' normals, so position, normal and colour are checked at all the vertices.
    const TPlotSamples withNaN = fromFunction(6, 5, [](int x, int y) {
        return (x + y) % 3 == 0 ? std::nanf("") : (x == 5 ? INFINITY : 0.1f * x);
    });
    const TPlotGeometry g = BuildPlotGeometry(withNaN, 1.0f, 25, CHART_TOWER, TPlotColors{});
    EXPECT_FALSE(g.Surface.empty());
    for (const auto *list : {&g.Surface, &g.Grid})
        for (const TPlotQuad &q : *list)
            for (const TPlotVertex &v : q.V)
                for (int k = 0; k < 3; ++k) {
                    ASSERT_TRUE(std::isfinite(v.Pos[k]));
                    ASSERT_TRUE(std::isfinite(v.Normal[k]));
                    ASSERT_TRUE(std::isfinite(v.Color[k]));
                }
    const TPlotHeights allNaN = ComputePlotHeights(fromFunction(3, 3, [](int, int) { return std::nanf(""); }), 25);
    // With no usable sample the range must collapse to one ordinary number. NaN is not equal to
    // itself, so this check also fails if both ends are left as NaN.
    EXPECT_EQ(allNaN.MinVal, allNaN.MaxVal);
}

TEST(ThreeDPlotHeights, TiltedPlaneHasConstantNormals)
{
    // v = 0.2 + 0.01 x + 0.03 y on 9 x 7 samples: heights are linear, so every
    // cell has the same normal (-a, 1, -b) / |.| with a, b the height slopes.
    const int W = 9, H = 7;
    const TPlotSamples s = fromFunction(W, H, [](int x, int y) { return 0.2f + 0.01f * x + 0.03f * y; });
    const TPlotHeights h = ComputePlotHeights(s, 30);
    // The range is 0.01 * 8 + 0.03 * 6 = 0.26, which is stretched to height 30. That makes the
    // slopes a = 0.3 / 0.26 = 1.154 and b = 0.9 / 0.26 = 3.462, and 8a + 6b returns to 30 at the
    // far corner.
    const double range = 0.01 * (W - 1) + 0.03 * (H - 1);
    const double a = 30.0 * 0.01 / range, b = 30.0 * 0.03 / range;
    const double len = std::sqrt(a * a + 1.0 + b * b);
    EXPECT_NEAR(h.h(W - 1, H - 1), 30.0, 1e-4);
    EXPECT_NEAR(h.h(0, 0), 0.0, 1e-6);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            EXPECT_NEAR(h.h(x, y), a * x + b * y, 1e-4);
            // The loop includes border samples, which have fewer neighbouring cells. Their normals
            // must equal the inner ones, so a missing neighbour may not tilt the result.
            EXPECT_NEAR(h.normal(x, y)[0], -a / len, 1e-5);
            EXPECT_NEAR(h.normal(x, y)[1], 1.0 / len, 1e-5);
            EXPECT_NEAR(h.normal(x, y)[2], -b / len, 1e-5);
        }
}

TEST(ThreeDPlotPalette, KeyRowsReversalChromaAndClamping)
{
    // Entries are stored blue, green, red; this turns one round so that the expected values read
    // as red, green, blue.
    auto rgb = [](const TPlotPalette &p, int e) {
        return std::array<int, 3>{p[e][2], p[e][1], p[e][0]};
    };
    using A = std::array<int, 3>;
    const TPlotPalette g2r = LoadPalette(PAL_GREEN_TO_RED);
    // The next checks hit the key rows, between which colours are interpolated. From entry 213 on
    // the colour stays pure red up to 255.
    EXPECT_EQ(rgb(g2r, 0), (A{0, 128, 0}));
    EXPECT_EQ(rgb(g2r, 42), (A{0, 255, 0}));
    EXPECT_EQ(rgb(g2r, 85), (A{255, 255, 128}));
    EXPECT_EQ(rgb(g2r, 128), (A{255, 255, 0}));
    EXPECT_EQ(rgb(g2r, 170), (A{255, 128, 64}));
    for (int e = 213; e < 256; ++e)
        EXPECT_EQ(rgb(g2r, e), (A{255, 0, 0}));
    EXPECT_EQ(rgb(g2r, 21), (A{0, 192, 0})); // 128 + 127 / 2 = 191.5, half to even

    const TPlotPalette fire = LoadPalette(PAL_FIRE);
    EXPECT_EQ(rgb(fire, 0), (A{255, 0, 0}));
    EXPECT_EQ(rgb(fire, 170), (A{255, 255, 0}));
    EXPECT_EQ(rgb(fire, 255), (A{255, 255, 255}));
    EXPECT_EQ(rgb(fire, 85), (A{255, 128, 0})); // 127.5 to even
    // Between entry 0 and entry 170 green climbs from 0 to 255, so entry 34 has 255 * 34 / 170 =
    // 51, with no rounding involved.
    EXPECT_EQ(rgb(fire, 34), (A{255, 51, 0}));

    // Rainbow is used back to front: entry e is table row 255 - e.
    const TPlotPalette rb = LoadPalette(PAL_RAINBOW);
    EXPECT_EQ(rgb(rb, 255), (A{255, 0, 0}));
    EXPECT_EQ(rgb(rb, 255 - 42), (A{255, 128, 0}));
    EXPECT_EQ(rgb(rb, 255 - 85), (A{255, 255, 0}));
    EXPECT_EQ(rgb(rb, 255 - 128), (A{0, 255, 0}));
    EXPECT_EQ(rgb(rb, 255 - 170), (A{0, 0, 255}));
    EXPECT_EQ(rgb(rb, 255 - 213), (A{128, 128, 192}));
    EXPECT_EQ(rgb(rb, 0), (A{128, 0, 128}));

    const TPlotPalette ch = LoadPalette(PAL_CHROMA);
    const std::pair<int, A> checks[] = {{0, {143, 9, 228}}, {64, {254, 76, 52}}, {128, {113, 245, 25}},
                                        {192, {1, 177, 204}}, {255, {141, 11, 230}}};
    // One step of difference per channel is accepted here, unlike the exact matches required of
    // the other palettes.
    for (const auto &[e, want] : checks)
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(rgb(ch, e)[c] - want[c]), 1) << "entry " << e << " channel " << c;
    // Maxima near 59, 145 and 230.
    int best[3] = {0, 0, 0};
    // Finds the entry where each channel peaks. The strict comparison keeps the first of several
    // equal maxima, and the tolerance of 6 below leaves room for such a flat top.
    for (int e = 0; e < 256; ++e)
        for (int c = 0; c < 3; ++c)
            if (rgb(ch, e)[c] > rgb(ch, best[c])[c])
                best[c] = e;
    EXPECT_NEAR(best[0], 59, 6);
    EXPECT_NEAR(best[1], 145, 6);
    EXPECT_NEAR(best[2], 230, 6);

    // The index is height / 25 * 255, rounded and limited to 0 to 255. NaN needs a case of its
    // own, as it fails ordinary range comparisons and has no defined conversion to int; it maps to
    // 0, while infinity maps to the top entry.
    EXPECT_EQ(PaletteIndexForHeight(-3.0f, 25), 0);
    EXPECT_EQ(PaletteIndexForHeight(40.0f, 25), 255);
    EXPECT_EQ(PaletteIndexForHeight(std::nanf(""), 25), 0);
    EXPECT_EQ(PaletteIndexForHeight(12.5f, 25), 128); // 127.5 to even
    EXPECT_EQ(PaletteIndexForHeight(25.0f, 25), 255);
    EXPECT_EQ(PaletteIndexForHeight(INFINITY, 25), 255);
}

TEST(ThreeDPlotGeometry, CornersColoursAndWalls)
{
    // A 3 x 3 ramp: heights 0 .. 10 on gridYMax 10.
    const TPlotSamples s = fromFunction(3, 3, [](int x, int y) { return static_cast<float>(x + 3 * y); });
    TPlotColors colors;
    colors.Palette = LoadPalette(PAL_FIRE);
    const float xs = 4.0f;
    const int G = 10;
    const TPlotHeights hs = ComputePlotHeights(s, G);

    const TPlotGeometry smooth = BuildPlotGeometry(s, xs, G, CHART_SMOOTH, colors);
    // Three samples each way enclose 2 x 2 = 4 cells. They are stored row by row, so index 1 is
    // cell (1, 0).
    ASSERT_EQ(smooth.Surface.size(), 4u);
    ASSERT_EQ(smooth.Grid.size(), 4u);
    EXPECT_EQ(smooth.MaxVal, 8.0f);
    EXPECT_EQ(smooth.MinVal, 0.0f);
    // Cell (1, 0): corners (2, 1), (2, 0), (1, 0), (1, 1); X = x * 4 - 6, Z = y * 4 - 6.
    const TPlotQuad &q = smooth.Surface[1];
    // The corner order is part of what is tested, since vertex k must pair position, normal and
    // colour of the same sample.
    const int cx[4] = {2, 2, 1, 1}, cy[4] = {1, 0, 0, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(q.V[k].Pos[0], cx[k] * 4.0f - 6.0f);
        EXPECT_FLOAT_EQ(q.V[k].Pos[2], cy[k] * 4.0f - 6.0f);
        EXPECT_FLOAT_EQ(q.V[k].Pos[1], hs.h(cx[k], cy[k]));
        EXPECT_EQ(q.V[k].Normal, hs.normal(cx[k], cy[k]));
        // For corner (2, 1) the index is 6.25 / 10 * 255 = 159.4, so entry 159; corner (1, 0)
        // gives 31.9, so entry 32. That is why vertices 0 and 2 differ in colour further down.
        const auto &e = colors.Palette[PaletteIndexForHeight(hs.h(cx[k], cy[k]), G)];
        EXPECT_FLOAT_EQ(q.V[k].Color[0], e[2] / 255.0f);
        EXPECT_FLOAT_EQ(q.V[k].Color[1], e[1] / 255.0f);
        EXPECT_FLOAT_EQ(q.V[k].Color[2], e[0] / 255.0f);
    }
    EXPECT_NE(q.V[0].Color, q.V[2].Color); // smooth blends between heights
    for (const TPlotVertex &v : smooth.Grid[1].V) {
        // Grid lines are black whatever the palette, and the four vertices share the normal of the
        // cell's own sample (1, 0) instead of one per corner.
        EXPECT_EQ(v.Color, (TGLArrayf3{0, 0, 0}));
        EXPECT_EQ(v.Normal, hs.normal(1, 0));
    }

    for (TPlotChartType t : {CHART_STEPPED, CHART_TOWER}) {
        const TPlotGeometry g = BuildPlotGeometry(s, xs, G, t, colors);
        // A tower has a top and four walls per cell, so 4 x 5 = 20 quads. Cell 1 then begins at
        // index 5 with its top, followed by its walls at 6 to 9.
        ASSERT_EQ(g.Surface.size(), t == CHART_TOWER ? 20u : 4u);
        const TPlotQuad &top = g.Surface[t == CHART_TOWER ? 5 : 1];
        // Both flat types lift the whole cell to the height of its corner (2, 1), here 6.25,
        // rather than to an average.
        const float step = hs.h(2, 1);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(top.V[k].Pos[1], step);
            EXPECT_EQ(top.V[k].Color, top.V[0].Color);    // one palette entry
            EXPECT_EQ(top.V[k].Normal, hs.normal(cx[k], cy[k])); // unflattened normals
        }
        if (t != CHART_TOWER)
            continue;
        const TGLArrayf3 wallN[4] = {{-1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 1}};
        const float wallPos[4] = {-2.0f, 2.0f, -2.0f, -6.0f}; // X(1), X(2), Z(1), Z(0)
        for (int w = 0; w < 4; ++w) {
            const TPlotQuad &wq = g.Surface[6 + w];
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(wq.V[k].Normal, wallN[w]);
                EXPECT_EQ(wq.V[k].Color, top.V[2].Color);
                // The first two walls stand at a fixed X and the last two at a fixed Z, hence the
                // switch of axis. The positions follow from the spacing: 1 * 4 - 6 = -2, 2 * 4 - 6
                // = 2 and 0 * 4 - 6 = -6.
                EXPECT_FLOAT_EQ(wq.V[k].Pos[w < 2 ? 0 : 2], wallPos[w]);
                EXPECT_FLOAT_EQ(wq.V[k].Pos[1], k < 2 ? 0.0f : step); // bottom edge first
            }
        }
    }

    // In this mode colour depends on the corner's number within the quad, not on its height; the
    // polygon mode below paints all four corners alike.
    colors.Mode = PCM_VERTEX;
    const TPlotGeometry vg = BuildPlotGeometry(s, xs, G, CHART_SMOOTH, colors);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(vg.Surface[0].V[k].Color, colors.VertCol[k]);
    colors.Mode = PCM_POLYGON;
    const TPlotGeometry pg = BuildPlotGeometry(s, xs, G, CHART_STEPPED, colors);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(pg.Surface[3].V[k].Color, colors.PolyCol);
}

TEST(ThreeDPlotView, TurnZoomAndAxesLayout)
{
    TPlotView v;
    v.yrot = 359.0f;
    // A drag of 4 turns the view by 2 degrees: 359 + 2 = 361 wraps to 1, and the way back passes
    // below 0 and returns to 359.
    RotatePlotView(v, 4, 0);
    EXPECT_FLOAT_EQ(v.yrot, 1.0f);
    RotatePlotView(v, -4, 0);
    EXPECT_FLOAT_EQ(v.yrot, 359.0f);
    RotatePlotView(v, 3000, 0); // a whole turn and more in one step
    EXPECT_GE(v.yrot, 0.0f);
    EXPECT_LE(v.yrot, 360.0f);
    // 3000 adds 1500 degrees: 359 + 1500 = 1859, less five full turns, is 59. Subtracting 360 just
    // once would leave the angle far out of range.
    EXPECT_NEAR(v.yrot, std::fmod(359.0 + 1500.0, 360.0), 1e-3);
    // The tilt is limited instead of wrapped: 200 degrees stops at 90 and the large negative drag
    // at -90. From there a drag of 3 adds 1.5, so the view does not stick at its limit.
    RotatePlotView(v, 0, 400);
    EXPECT_EQ(v.xrot, 90.0f);
    RotatePlotView(v, 0, -1000);
    EXPECT_EQ(v.xrot, -90.0f);
    RotatePlotView(v, 0, 3);
    EXPECT_FLOAT_EQ(v.xrot, -88.5f);

    TPlotView z;
    ZoomPlotView(z, 10);
    EXPECT_FLOAT_EQ(z.ztrans, -70.0f);
    // Zooming is held between -100 and 0, so steps that overshoot end exactly on a limit.
    ZoomPlotView(z, 1000);
    EXPECT_EQ(z.ztrans, 0.0f);
    ZoomPlotView(z, -1000);
    EXPECT_EQ(z.ztrans, -100.0f);

    const float cx = 16, cz = 8, s = 0.25f;
    struct Case { float yrot, lx, lz, wallXZ, wallZX; };
    // The layout changes by quarter turns. 269.9 and 270 pin down one boundary, and 360 belongs to
    // the last quarter and does not fall back to the layout for 0. With s = 0.25 the expected
    // values, such as 15.75 and 7.75, are exact in float, so plain equality works.
    const Case cases[] = {
        {0, cx - s, cz - s, -cz, cx - s},     {45, cx - s, cz - s, -cz, cx - s},
        {100, -cx, cz - s, cz - s, cx - s},   {180, -cx, -cz, cz - s, -cx},
        {269.9f, -cx, -cz, cz - s, -cx},      {270, cx - s, -cz, -cz, -cx},
        {360, cx - s, -cz, -cz, -cx},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.yrot);
        const TPlotAxesLayout l = PlotAxesLayout(c.yrot, cx, cz, s);
        EXPECT_EQ(l.LabelX, c.lx);
        EXPECT_EQ(l.LabelZ, c.lz);
        EXPECT_EQ(l.WallXZ, c.wallXZ);
        EXPECT_EQ(l.WallZX, c.wallZX);
    }

    const auto labels = PlotAxisLabels(0.1f, 0.5f);
    // Labels use the locale's decimal separator, so the expected text is built with it and holds
    // on systems that write a comma. The five labels divide the range evenly: (0.5 - 0.1) / 4 =
    // 0.1 per step, shown with two decimals.
    const QString sep = QLocale().decimalPoint();
    EXPECT_EQ(labels[0], "0" + sep + "10");
    EXPECT_EQ(labels[2], "0" + sep + "30");
    EXPECT_EQ(labels[4], "0" + sep + "50");
}
