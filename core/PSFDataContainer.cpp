#include "core/PSFDataContainer.h"
#include "core/Antialias.h"
#include "core/Logging.h"
#include "core/ParallelRows.h"
#include "core/PSFShapes.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <numbers>
#include <vector>

namespace {

void logFailure() { LogMessage(QStringLiteral("Could not create point-spread function. [1004]")); }

// Where the kernel is drawn: a plane whose element (x, y) holds the curve at
// the offsets ((x + sx) mod W - cx, (y + sy) mod H - cy) from the centre
// (cx, cy) = (W div 2, H div 2). With no shift that is the kernel as drawn
// around the plane's centre; with the shift (cx, cy) the centre lands on
// (0, 0) and the rest wraps around, which is the centred kernel drawn in
// place, value for value.
struct Layout
{
    int W = 0, H = 0, cx = 0, cy = 0, sx = 0, sy = 0;
    Layout(int w, int h, bool centred) : W(w), H(h), cx(w / 2), cy(h / 2), sx(centred ? cx : 0), sy(centred ? cy : 0) {}
    int sourceRow(int y) const { return (y + sy) % H; }
    int sourceColumn(int x) const { return (x + sx) % W; }
    // The plane's row that holds the drawn row r (the inverse of sourceRow).
    int rowOf(int r) const { return (r - sy + H) % H; }
};

// Fills the plane from curve(dx, dy) in the layout (rows on the thread
// pool: a curve covers the whole plane, 24 megapixels and more).
template <class Curve>
void drawCurve(TDataContainer &T, const Layout &L, Curve curve)
{
    oi::parallelRows(0, T.Height(), oi::rowGrain(static_cast<size_t>(T.Width())), [&](int y) {
        float *row = T.GetScanLine(y);
        const int64_t dy = int64_t(L.sourceRow(y)) - L.cy;
        for (int x = 0; x < T.Width(); ++x)
            row[x] = static_cast<float>(curve(int64_t(L.sourceColumn(x)) - L.cx, dy));
    });
}

bool isCurve(TPSFType type)
{
    return type == PSF_GAUSSIAN || type == PSF_EXPONENTIAL || type == PSF_LORENTZIAN || type == PSF_MOFFAT
        || type == PSF_CAUCHY;
}

// The curves are drawn in any layout; the disc and the line only around the
// centre of T (no shift).
void drawShape(TDataContainer &T, const Layout &L, TPSFType type, double w, float angle)
{
    const int W = T.Width(), H = T.Height();
    const int cx = W / 2, cy = H / 2;
    using namespace oi::psf;
    switch (type) {
    case PSF_GAUSSIAN:
        drawCurve(T, L, [w](int64_t dx, int64_t dy) { return gaussianFloat(squaredRadius(dx, dy), w); });
        break;
    case PSF_EXPONENTIAL:
        drawCurve(T, L, [w](int64_t dx, int64_t dy) { return exponential(dx, dy, w); });
        break;
    case PSF_LORENTZIAN:
    case PSF_MOFFAT:
    case PSF_CAUCHY:
        drawCurve(T, L, [w](int64_t dx, int64_t dy) { return lorentzian(squaredRadius(dx, dy), w); });
        break;
    case PSF_OUTOFFOCUS: {
        // Only pixels closer than w + 1 can be non-zero: visit that box,
        // clamped to the plane, so a huge width costs no more than the plane.
        const int reach = discReach(w, std::max(W, H));
        const int x0 = std::max(0, cx - reach), x1 = std::min(W - 1, cx + reach);
        const int y0 = std::max(0, cy - reach), y1 = std::min(H - 1, cy + reach);
        for (int y = y0; y <= y1; ++y) {
            float *row = T.GetScanLine(y);
            for (int x = x0; x <= x1; ++x)
                row[x] = static_cast<float>(disc(squaredRadius(int64_t(x) - cx, int64_t(y) - cy), w));
        }
        break;
    }
    case PSF_MOTION: {
        const float a = static_cast<float>(static_cast<double>(angle) * std::numbers::pi / 180.0);
        const double hx = (w / 2.0) * std::cos(static_cast<double>(a));
        const double hy = (w / 2.0) * std::sin(static_cast<double>(a));
        DrawAntialiasedLineToData(T, cx - hx, cy - hy, cx + hx, cy + hy, 1.0f);
        break;
    }
    case PSF_AUTOMATIC:
    case PSF_SCRIPT:
        break;
    }
}

// The sum of the drawn kernel's elements, added one after the other in the
// order it was drawn in (row by row from its top left, whatever the layout
// put where), in double. Adding a zero leaves that sum's bits as they are (it
// starts at +0 and can never become -0), so only the stretch between the
// first and last non-zero element of each piece of a row is added: the rows
// are searched on the pool, and a narrow kernel on a big plane is summed
// over a handful of short stretches instead of the whole plane.
double sumInDrawingOrder(const TDataContainer &T, const Layout &L)
{
    const int W = T.Width(), H = T.Height();
    struct Stretch
    {
        const float *row = nullptr;
        int first = 0, end = 0;
    };
    // A drawn row is the plane's row from column W - sx on, then from 0.
    std::vector<std::array<Stretch, 2>> stretches(static_cast<size_t>(std::max(H, 0)));
    oi::parallelRows(0, H, oi::rowGrain(static_cast<size_t>(W)), [&](int r) {
        const float *row = T.GetScanLine(L.rowOf(r));
        const int from[2] = {W - L.sx, 0}, to[2] = {W, W - L.sx};
        for (int k = 0; k < 2; ++k) {
            int first = from[k], end = to[k];
            while (first < end && row[first] == 0.0f)
                ++first;
            while (end > first && row[end - 1] == 0.0f)
                --end;
            stretches[static_cast<size_t>(r)][k] = Stretch{row, first, end};
        }
    });
    double sum = 0.0;
    for (const auto &pieces : stretches)
        for (const Stretch &p : pieces)
            for (int x = p.first; x < p.end; ++x)
                sum += p.row[x];
    return sum;
}

// Every element times scale, rounded to float.
void scalePlane(TDataContainer &T, double scale)
{
    const int W = T.Width();
    oi::parallelRows(0, T.Height(), oi::rowGrain(static_cast<size_t>(W)), [&](int y) {
        float *row = T.GetScanLine(y);
        for (int x = 0; x < W; ++x)
            row[x] = static_cast<float>(row[x] * scale);
    });
}

double normaliser(double sum) { return 1.0 / (sum == 0.0 ? 1.0 : sum); }

} // namespace

int TPSFDataContainer::CreatePSF(TPSFType PSFType, float CurveWidth, float Angle, bool Center)
{
    const int W = Width(), H = Height();
    float *plane = ImageDataPtr();
    const bool knownType = PSFType >= PSF_GAUSSIAN && PSFType <= PSF_CAUCHY;
    const bool drawsNothing = PSFType == PSF_AUTOMATIC || PSFType == PSF_SCRIPT;
    if (!plane || !knownType || (!drawsNothing && !(std::isfinite(CurveWidth) && CurveWidth > 0.0f)) ||
        (PSFType == PSF_MOTION && !std::isfinite(Angle))) {
        logFailure();
        return -1;
    }
    if (drawsNothing) {
        std::memset(plane, 0, static_cast<size_t>(ElementCount()) * sizeof(float));
        return 0;
    }
    try {
        if (isCurve(PSFType)) {
            // A curve is drawn where it ends up, centred or not: no second
            // plane, no copy.
            const Layout L(W, H, Center);
            drawShape(*this, L, PSFType, CurveWidth, Angle);
            scalePlane(*this, normaliser(sumInDrawingOrder(*this, L)));
            return 0;
        }
        TDataContainer T(W, H, false);
        if (!T.ok()) {
            logFailure();
            return -1;
        }
        const Layout L(W, H, false);
        drawShape(T, L, PSFType, CurveWidth, Angle);
        scalePlane(T, normaliser(sumInDrawingOrder(T, L)));

        const size_t n = static_cast<size_t>(ElementCount());
        if (!Center) {
            oi::parallelCopy(plane, T.ImageDataPtr(), n * sizeof(float));
        } else {
            // The centre pixel lands on (0, 0), the rest wraps around.
            const int cx = W / 2, cy = H / 2;
            oi::parallelRows(0, H, oi::rowGrain(static_cast<size_t>(W)), [&](int y) {
                const float *src = T.GetScanLine((cy + y) % H);
                float *dst = GetScanLine(y);
                std::memcpy(dst, src + cx, static_cast<size_t>(W - cx) * sizeof(float));
                std::memcpy(dst + (W - cx), src, static_cast<size_t>(cx) * sizeof(float));
            });
        }
        return 0;
    } catch (const std::exception &) {
    } catch (...) {
    }
    logFailure();
    return -1;
}
