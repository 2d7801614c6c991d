/*
 * Turns a rectangle of image pixels into coloured, lit quads, and does the arithmetic for turning
 * the view and placing its axes. Samples flow one way: SamplePlotRegion thins the pixels to a
 * grid, BuildPlotGeometry passes that grid to ComputePlotHeights and then emits quads coloured
 * from the palette or from fixed colours. The XScale set while sampling has to go into
 * BuildPlotGeometry with the same samples, since it is what fits the surface to the scene width.
 * No state is kept between calls; the view functions change only the TPlotView they are given.
 */
#include "ui/plot/ThreeDPlotHelper.h"
#include "platform/Rounding.h"
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// The grid never exceeds this many samples on a side.
constexpr int kMaxSamples = 128;

// One fixed colour of a palette; interpolateKeys needs the rows in ascending Entry order, starting
// at entry 0.
struct PaletteKey
{
    int Entry;
    uint8_t R, G, B;
};

// Linear interpolation between key rows, rounded half to even; rows past the
// last key repeat it.
std::array<std::array<uint8_t, 3>, 256> interpolateKeys(const PaletteKey *keys, int count)
{
    // Entry 85 of the fire palette lies halfway between keys 0 (green 0) and 170 (green 255), so t
    // is 0.5 and green is 127.5, which rounds to 128.
    std::array<std::array<uint8_t, 3>, 256> rgb{};
    for (int e = 0; e < 256; ++e) {
        int k = 0;
        // Stops at the last key not above e, so the next key is strictly greater and the division
        // for t cannot be by zero.
        while (k + 1 < count && keys[k + 1].Entry <= e)
            ++k;
        const PaletteKey &a = keys[k];
        if (k + 1 >= count || a.Entry == e) {
            rgb[e] = {a.R, a.G, a.B};
            continue;
        }
        const PaletteKey &b = keys[k + 1];
        const double t = static_cast<double>(e - a.Entry) / static_cast<double>(b.Entry - a.Entry);
        auto lerp = [t](uint8_t c0, uint8_t c1) {
            return static_cast<uint8_t>(oi::clampNaNLow<int64_t>(oi::roundHalfEven(c0 + (c1 - c0) * t), 0, 255));
        };
        rgb[e] = {lerp(a.R, b.R), lerp(a.G, b.G), lerp(a.B, b.B)};
    }
    return rgb;
}

// A closed hue cycle: one cosine of period 256 per channel (offset, amplitude,
// entry of the maximum).
std::array<std::array<uint8_t, 3>, 256> chromaTable()
{
    // The period equals the table size, so entry 255 runs into entry 0 without a visible jump.
    struct Wave { double Offset, Amplitude, Peak; };
    static const Wave waves[3] = {{127.94, 127.42, 59.07}, {126.89, 128.10, 144.51}, {127.17, 126.66, 229.78}};
    std::array<std::array<uint8_t, 3>, 256> rgb{};
    for (int e = 0; e < 256; ++e)
        for (int c = 0; c < 3; ++c) {
            const Wave &w = waves[c];
            const double v = w.Offset + w.Amplitude * std::cos(2.0 * M_PI * (e - w.Peak) / 256.0);
            // The waves overshoot a byte slightly: red peaks at 127.94 + 127.42 = 255.36 and green
            // dips to about -1.2. Clamping before the cast keeps that dip at 0 instead of wrapping
            // it to 255.
            rgb[e][c] = static_cast<uint8_t>(oi::clampNaNLow<int64_t>(oi::roundHalfEven(v), 0, 255));
        }
    return rgb;
}

} // namespace

// Returns an empty result with XScale 0 when the image is empty, when the region misses the image,
// or when it spans a single column or row.
TPlotSamples SamplePlotRegion(int imageWidth, int imageHeight, bool validROI, const TRect &roi,
                              const TPlotPixelReader &pixel, float &XScale)
{
    TPlotSamples out;
    XScale = 0.0f;
    if (imageWidth <= 0 || imageHeight <= 0)
        return out;

    // Without a region the whole image is plotted.
    int x1 = 0, y1 = 0, x2 = imageWidth - 1, y2 = imageHeight - 1;
    if (validROI) {
        x1 = roi.Left;
        y1 = roi.Top;
        x2 = roi.Right;
        y2 = roi.Bottom;
        // Swapping has to come before clipping: a region from 500 back to -20 clipped first would
        // keep both values and then leave the image once swapped.
        if (x1 > x2)
            std::swap(x1, x2);
        if (y1 > y2)
            std::swap(y1, y2);
        x1 = std::max(x1, 0);
        y1 = std::max(y1, 0);
        x2 = std::min(x2, imageWidth - 1);
        y2 = std::min(y2, imageHeight - 1);
    }
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    // A region wholly outside the image also ends here: columns 300 to 400 of a 200 wide image
    // clip to x1 = 300, x2 = 199.
    if (dx <= 0 || dy <= 0)
        return out;

    auto grey = [&pixel](int x, int y) {
        const TRGB96Pixel p = pixel(x, y);
        return (p.Red + p.Green + p.Blue) / 3.0f;
    };

    int cols = 0, rows = 0;
    // For a span of 256 by 100 this gives 128 columns and round(100 / 256 * 128) = 50 rows, read
    // every 2 pixels. A very thin region, such as 1000 by 3, rounds to 0 rows and yields nothing.
    if (dx > kMaxSamples || dy > kMaxSamples) {
        // Thin out to 128 samples along the longer span, keeping the aspect.
        if (dx >= dy) {
            cols = kMaxSamples;
            rows = static_cast<int>(oi::roundHalfEven(static_cast<double>(dy) / dx * kMaxSamples));
        } else {
            rows = kMaxSamples;
            cols = static_cast<int>(oi::roundHalfEven(static_cast<double>(dx) / dy * kMaxSamples));
        }
        if (cols <= 0 || rows <= 0)
            return out;
        const float sx = static_cast<float>(dx) / static_cast<float>(cols);
        const float sy = static_cast<float>(dy) / static_cast<float>(rows);
        out.Width = cols;
        out.Height = rows;
        out.Values.assign(static_cast<size_t>(cols) * rows, 0.0f);
        for (int i = 0; i < rows; ++i) {
            const float y = static_cast<float>(y1) + static_cast<float>(i) * sy;
            float x = static_cast<float>(x1);
            for (int j = 0; j < cols; ++j) {
                // x advances before the read, so columns run from x1 + sx up to x2, while rows
                // start at y1 and end one step short of y2.
                x += sx;
                out.Values[static_cast<size_t>(j) + static_cast<size_t>(i) * cols] =
                    grey(oi::roundHalfEven32(x), oi::roundHalfEven32(y));
            }
        }
    } else {
        // One sample per pixel; the region's last column and row stay out.
        cols = dx;
        rows = dy;
        out.Width = cols;
        out.Height = rows;
        out.Values.assign(static_cast<size_t>(cols) * rows, 0.0f);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                out.Values[static_cast<size_t>(j) + static_cast<size_t>(i) * cols] = grey(x1 + j, y1 + i);
    }
    // Makes the surface 32 units wide whatever the column count: 128 columns give 0.25 per step,
    // 64 give 0.5.
    XScale = 32.0f / static_cast<float>(cols);
    return out;
}

TPlotPalette LoadPalette(int paletteIndex)
{
    static const PaletteKey greenToRed[] = {{0, 0, 128, 0},     {42, 0, 255, 0},    {85, 255, 255, 128},
                                            {128, 255, 255, 0}, {170, 255, 128, 64}, {213, 255, 0, 0},
                                            {255, 255, 0, 0}};
    static const PaletteKey fire[] = {{0, 255, 0, 0}, {170, 255, 255, 0}, {255, 255, 255, 255}};
    static const PaletteKey rainbow[] = {{0, 255, 0, 0},   {42, 255, 128, 0},     {85, 255, 255, 0},
                                         {128, 0, 255, 0}, {170, 0, 0, 255},      {213, 128, 128, 192},
                                         {255, 128, 0, 128}};
    std::array<std::array<uint8_t, 3>, 256> rgb;
    bool reversed = false;
    switch (paletteIndex) {
    case PAL_FIRE:
        rgb = interpolateKeys(fire, 3);
        break;
    case PAL_RAINBOW:
        rgb = interpolateKeys(rainbow, 7);
        reversed = true;
        break;
    case PAL_CHROMA:
        rgb = chromaTable();
        break;
    default:
        rgb = interpolateKeys(greenToRed, 7);
        break;
    }
    TPlotPalette pal{};
    for (int e = 0; e < 256; ++e) {
        // Rainbow is read backwards, so low heights get its purple end and high ones its red end.
        const auto &row = rgb[reversed ? 255 - e : e];
        pal[e] = {row[2], row[1], row[0]};
    }
    return pal;
}

// With gridYMax 25, a height of 12.5 gives 127.5 and so entry 128. The early return avoids
// dividing by zero.
int PaletteIndexForHeight(float h, int gridYMax)
{
    if (gridYMax <= 0)
        return 0;
    const double idx = static_cast<double>(oi::roundHalfEven(static_cast<double>(h) * 255.0 / gridYMax));
    return static_cast<int>(oi::clampNaNLow(idx, 0.0, 255.0));
}

TPlotHeights ComputePlotHeights(const TPlotSamples &samples, int gridYMax)
{
    TPlotHeights out;
    out.Width = samples.Width;
    out.Height = samples.Height;
    const size_t n = static_cast<size_t>(samples.Width) * static_cast<size_t>(samples.Height);
    for (size_t i = 0; i < n; ++i) {
        const float v = samples.Values[i];
        // Two separate tests, because the first sample usually has to set both limits. NaN fails
        // both and is passed over; MaxVal starts at 0, so it never drops below that.
        if (v > out.MaxVal)
            out.MaxVal = v;
        if (v < out.MinVal)
            out.MinVal = v;
    }
    // Nothing counted (every sample NaN): show a flat, zero-based range.
    if (out.MinVal > out.MaxVal)
        out.MinVal = out.MaxVal;

    out.H.assign(n, 0.0f);
    const float range = out.MaxVal - out.MinVal;
    if (range > 0.0f && std::isfinite(range)) {
        // Samples from 50 to 150 with gridYMax 25 give k = 0.25, so a sample of 90 stands 10 high.
        const float k = static_cast<float>(gridYMax) / range;
        for (size_t i = 0; i < n; ++i) {
            const float h = k * (samples.Values[i] - out.MinVal);
            out.H[i] = std::isfinite(h) ? h : 0.0f;
        }
    }

    // Straight up is the default, and it stays for grids too small to have a cell.
    out.Normals.assign(n, TGLArrayf3{0.0f, 1.0f, 0.0f});
    const int W = out.Width, Hh = out.Height;
    if (W < 2 || Hh < 2)
        return out;
    for (int y = 0; y < Hh - 1; ++y)
        for (int x = 0; x < W - 1; ++x) {
            // The slope comes from the right and lower neighbours, with a grid step counted as 1
            // regardless of XScale. A drop of 1 to the right on an otherwise level cell gives
            // about (0.71, 0.71, 0).
            const float nx = out.h(x, y) - out.h(x + 1, y);
            const float ny = 1.0f;
            const float nz = out.h(x, y) - out.h(x, y + 1);
            float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (len == 0.0f)
                len = 1.0f;
            out.Normals[static_cast<size_t>(x) + static_cast<size_t>(y) * W] = {nx / len, ny / len, nz / len};
        }
    for (int x = 0; x < W; ++x)
        out.Normals[static_cast<size_t>(x) + static_cast<size_t>(Hh - 1) * W] =
            out.Normals[static_cast<size_t>(x) + static_cast<size_t>(Hh - 2) * W];
    // Runs over the copied last row too, so the corner point ends up with the normal of the last
    // cell.
    for (int y = 0; y < Hh; ++y)
        out.Normals[static_cast<size_t>(W - 1) + static_cast<size_t>(y) * W] =
            out.Normals[static_cast<size_t>(W - 2) + static_cast<size_t>(y) * W];
    return out;
}

TPlotGeometry BuildPlotGeometry(const TPlotSamples &samples, float XScale, int gridYMax, TPlotChartType chart,
                                const TPlotColors &colors)
{
    TPlotGeometry g;
    const TPlotHeights hs = ComputePlotHeights(samples, gridYMax);
    g.MaxVal = hs.MaxVal;
    g.MinVal = hs.MinVal;
    g.SurfWidth = hs.Width;
    g.SurfHeight = hs.Height;
    const int W = hs.Width, H = hs.Height;
    if (W < 2 || H < 2)
        return g;

    // Centres the grid on the origin: with 128 columns at 0.25, x runs from -16 to 15.75.
    const float halfW = static_cast<float>(W) / 2.0f * XScale;
    const float halfH = static_cast<float>(H) / 2.0f * XScale;
    auto X = [&](int x) { return static_cast<float>(x) * XScale - halfW; };
    auto Z = [&](int y) { return static_cast<float>(y) * XScale - halfH; };
    auto paletteColor = [&](float h) {
        const auto &e = colors.Palette[PaletteIndexForHeight(h, gridYMax)];
        return TGLArrayf3{e[2] / 255.0f, e[1] / 255.0f, e[0] / 255.0f};
    };
    const bool flat = chart != CHART_SMOOTH;
    const TGLArrayf3 black{0.0f, 0.0f, 0.0f};

    const size_t cells = static_cast<size_t>(W - 1) * (H - 1);
    // A tower cell pushes its top and then its four walls, hence five quads.
    g.Surface.reserve(cells * (chart == CHART_TOWER ? 5 : 1));
    g.Grid.reserve(cells);
    for (int y = 0; y < H - 1; ++y)
        for (int x = 0; x < W - 1; ++x) {
            // Corners in the order (x+1, y+1), (x+1, y), (x, y), (x, y+1).
            const int cx[4] = {x + 1, x + 1, x, x};
            const int cy[4] = {y + 1, y, y, y + 1};
            // Stepped and tower cells are level at the height of their (x+1, y+1) sample, so
            // samples in column 0 or row 0 set no height there.
            const float step = hs.h(x + 1, y + 1);
            TPlotQuad q;
            for (int k = 0; k < 4; ++k) {
                const float h = flat ? step : hs.h(cx[k], cy[k]);
                TPlotVertex &v = q.V[k];
                v.Normal = hs.normal(cx[k], cy[k]);
                switch (colors.Mode) {
                case PCM_POLYGON: v.Color = colors.PolyCol; break;
                case PCM_VERTEX: v.Color = colors.VertCol[k]; break;
                default: v.Color = paletteColor(h); break;
                }
                v.Pos = {X(cx[k]), h, Z(cy[k])};
            }
            g.Surface.push_back(q);

            // The overlay reuses the cell's positions, so it follows the surface exactly, but has
            // one normal for all four corners.
            TPlotQuad gq = q;
            for (TPlotVertex &v : gq.V) {
                v.Normal = hs.normal(x, y);
                v.Color = black;
            }
            g.Grid.push_back(gq);

            if (chart == CHART_TOWER) {
                // Walls take the colour of corner (x, y). In palette mode the level top has one
                // colour anyway; in vertex mode this is the third vertex colour.
                const TGLArrayf3 wallColor = q.V[2].Color;
                auto wall = [&](TGLArrayf3 n, TGLArrayf3 a, TGLArrayf3 b) {
                    // Bottom edge a-b first, then the top edge back from b to a.
                    TPlotQuad w;
                    const TGLArrayf3 pos[4] = {a, b, {b[0], step, b[2]}, {a[0], step, a[2]}};
                    for (int k = 0; k < 4; ++k)
                        w.V[k] = {n, wallColor, pos[k]};
                    g.Surface.push_back(w);
                };
                const TGLArrayf3 nx{-1.0f, 0.0f, 0.0f};
                const TGLArrayf3 nz{0.0f, 0.0f, 1.0f};
                wall(nx, {X(x), 0.0f, Z(y + 1)}, {X(x), 0.0f, Z(y)});
                wall(nx, {X(x + 1), 0.0f, Z(y + 1)}, {X(x + 1), 0.0f, Z(y)});
                wall(nz, {X(x + 1), 0.0f, Z(y + 1)}, {X(x), 0.0f, Z(y + 1)});
                wall(nz, {X(x + 1), 0.0f, Z(y)}, {X(x), 0.0f, Z(y)});
            }
        }
    return g;
}

// Half a degree per pixel. PlotAxesLayout compares yrot with quarter turns, so it must stay within
// 0 to 360; xrot stops at straight up or down.
void RotatePlotView(TPlotView &view, int dx, int dy)
{
    view.xrot += static_cast<float>(dy) / 2.0f;
    view.yrot += static_cast<float>(dx) / 2.0f;
    if (view.yrot > 360.0f)
        view.yrot -= 360.0f;
    else if (view.yrot < 0.0f)
        view.yrot += 360.0f;
    // A drag of more than a whole turn between two mouse events.
    if (view.yrot > 360.0f || view.yrot < 0.0f) {
        // One correction is too little for a huge step: 45 plus 800 degrees is 845, then 485, and
        // fmod leaves 125.
        view.yrot = std::fmod(view.yrot, 360.0f);
        if (view.yrot < 0.0f)
            view.yrot += 360.0f;
    }
    view.xrot = std::clamp(view.xrot, -90.0f, 90.0f);
}

void ZoomPlotView(TPlotView &view, int dy)
{
    // Half a unit per pixel: from -75, a dy of 40 moves to -55.
    view.ztrans = std::clamp(view.ztrans + static_cast<float>(dy) / 2.0f, -100.0f, 0.0f);
}

// Each wall flips between two opposite sides every half turn, and the labels change corner every
// quarter turn. Lower limits belong to their range, so exactly 90 already uses the second case,
// while 360 falls in the last.
TPlotAxesLayout PlotAxesLayout(float yrot, float cx, float cz, float s)
{
    TPlotAxesLayout l;
    l.WallXZ = (yrot >= 90.0f && yrot < 270.0f) ? cz - s : -cz;
    l.WallZX = (yrot >= 0.0f && yrot < 180.0f) ? cx - s : -cx;
    if (yrot < 90.0f) {
        l.LabelX = cx - s;
        l.LabelZ = cz - s;
    } else if (yrot < 180.0f) {
        l.LabelX = -cx;
        l.LabelZ = cz - s;
    } else if (yrot < 270.0f) {
        l.LabelX = -cx;
        l.LabelZ = -cz;
    } else {
        l.LabelX = cx - s;
        l.LabelZ = -cz;
    }
    return l;
}

std::array<QString, 5> PlotAxisLabels(float MinVal, float MaxVal)
{
    std::array<QString, 5> out;
    const QString sep = QLocale().decimalPoint();
    for (int k = 0; k < 5; ++k) {
        // The last label takes MaxVal itself, so float rounding cannot shift it. A range of 50 to
        // 150 gives 50, 75, 100, 125 and 150.
        const float v = k < 4 ? (MaxVal - MinVal) / 4.0f * static_cast<float>(k) + MinVal : MaxVal;
        // QString::number writes a point in any locale, which is why the separator is replaced
        // afterwards.
        QString t = QString::number(static_cast<double>(v), 'f', 2);
        t.replace(QLatin1Char('.'), sep);
        out[k] = t;
    }
    return out;
}
