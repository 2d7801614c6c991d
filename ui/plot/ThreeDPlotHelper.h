#pragma once
// The arithmetic of the surface plot, kept apart from OpenGL: sampling the
// region, the palettes, heights, normals and the quads of the three chart
// builders. Each returns plain arrays; the window only compiles them into
// display lists, so all of this can be checked without a GL context.
#include "core/FImage.h"
#include "core/PixelTypes.h"
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// What the plot needs of the main window: its region of interest and image.
class TPlotImageSource
{
public:
    virtual ~TPlotImageSource() = default;
    virtual bool ValidROI() const = 0;
    virtual TRect RegionOfInterest() const = 0;
    virtual TFImage *ImageContainer() const = 0;
};

// Sampled grey values, row 0 at the top, element (x, y) at x + y * Width.
struct TPlotSamples
{
    int Width = 0;
    int Height = 0;
    std::vector<float> Values;
    float at(int x, int y) const { return Values[static_cast<size_t>(x) + static_cast<size_t>(y) * Width]; }
};

using TPlotPixelReader = std::function<TRGB96Pixel(int x, int y)>;

// Samples at most 128 x 128 grey values of the region (or of the whole image
// when no region is held) and sets XScale to 32 / columns (0 without columns).
TPlotSamples SamplePlotRegion(int imageWidth, int imageHeight, bool validROI, const TRect &roi,
                              const TPlotPixelReader &pixel, float &XScale);
// The same, reading the main window's region and image.
TPlotSamples SampleROIForPlot(const TPlotImageSource &source, float &XScale);

// 256 palette entries, each stored blue, green, red.
using TPlotPalette = std::array<std::array<uint8_t, 3>, 256>;

enum TPlotPaletteKind { PAL_GREEN_TO_RED = 0, PAL_FIRE = 1, PAL_RAINBOW = 2, PAL_CHROMA = 3 };

// The palette of the combo's index (out-of-range indices give "Green to Red").
TPlotPalette LoadPalette(int paletteIndex);
// Entry Round(h * 255 / gridYMax), clamped to 0..255 (NaN gives 0).
int PaletteIndexForHeight(float h, int gridYMax);

enum TPlotChartType { CHART_SMOOTH = 0, CHART_STEPPED = 1, CHART_TOWER = 2 };
enum TPlotColorMode { PCM_POLYGON = 0, PCM_VERTEX = 1, PCM_PALETTE = 2 };

using TGLArrayf3 = std::array<float, 3>;
using TGLArrayf4 = std::array<float, 4>;

struct TPlotVertex
{
    TGLArrayf3 Normal;
    TGLArrayf3 Color;
    TGLArrayf3 Pos;
};

struct TPlotQuad
{
    TPlotVertex V[4];
};

struct TPlotHeights
{
    int Width = 0;
    int Height = 0;
    float MaxVal = 0.0f;
    float MinVal = 2.0e32f;
    std::vector<float> H;                 // scene heights, x + y * Width
    std::vector<TGLArrayf3> Normals;      // one per grid point
    float h(int x, int y) const { return H[static_cast<size_t>(x) + static_cast<size_t>(y) * Width]; }
    const TGLArrayf3 &normal(int x, int y) const { return Normals[static_cast<size_t>(x) + static_cast<size_t>(y) * Width]; }
};

// Heights scaled to 0..gridYMax and the cell normals, copied onto the last row
// and column. A flat region gives all heights 0; non-finite heights become 0.
TPlotHeights ComputePlotHeights(const TPlotSamples &samples, int gridYMax);

struct TPlotColors
{
    TPlotColorMode Mode = PCM_PALETTE;
    TGLArrayf3 PolyCol{0.2f, 0.8f, 1.0f};
    TGLArrayf3 VertCol[4] = {{0.2f, 0.8f, 1.0f}, {0.6f, 0.7f, 1.0f}, {0.7f, 0.9f, 1.0f}, {0.7f, 0.8f, 1.0f}};
    TPlotPalette Palette{};
};

struct TPlotGeometry
{
    std::vector<TPlotQuad> Surface; // the cell quads, then (towers) the walls
    std::vector<TPlotQuad> Grid;    // the overlay grid: the cell quads in black
    float MaxVal = 0.0f;
    float MinVal = 0.0f;
    int SurfWidth = 0;
    int SurfHeight = 0;
};

// Builds the quads of one chart type from the samples. A grid with fewer than
// two samples on a side has no cells and gives no quads.
TPlotGeometry BuildPlotGeometry(const TPlotSamples &samples, float XScale, int gridYMax, TPlotChartType chart,
                                const TPlotColors &colors);

// The view's mouse arithmetic: a left drag turns, a right drag zooms.
struct TPlotView
{
    float xrot = 45.0f;
    float yrot = 45.0f;
    float ztrans = -75.0f;
};
void RotatePlotView(TPlotView &view, int dx, int dy);
void ZoomPlotView(TPlotView &view, int dy);

// Where the axes stand for the current turn (cx, cz, s as the axes use them).
struct TPlotAxesLayout
{
    float WallXZ;     // z of the wall across x
    float WallZX;     // x of the wall across z
    float LabelX;     // x and z of the value labels
    float LabelZ;
};
TPlotAxesLayout PlotAxesLayout(float yrot, float cx, float cz, float s);

// The five label texts, "0.00" with the user's decimal separator.
std::array<QString, 5> PlotAxisLabels(float MinVal, float MaxVal);
