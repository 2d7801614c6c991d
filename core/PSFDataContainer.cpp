#include "core/PSFDataContainer.h"
#include "core/Antialias.h"
#include "core/Logging.h"
#include "core/ParallelRows.h"
#include "core/PSFShapes.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <numbers>
#include <utility>
#include <vector>

namespace {

void logFailure() { LogMessage(QStringLiteral("Could not create point-spread function. [1004]")); }

// Fills T from curve(dx, dy), the offsets from the centre (rows on the
// thread pool: a curve covers the whole plane, 24 megapixels and more).
template <class Curve>
void drawCurve(TDataContainer &T, int cx, int cy, Curve curve)
{
    oi::parallelRows(0, T.Height(), [&](int y) {
        float *row = T.GetScanLine(y);
        for (int x = 0; x < T.Width(); ++x)
            row[x] = static_cast<float>(curve(int64_t(x) - cx, int64_t(y) - cy));
    });
}

void drawShape(TDataContainer &T, TPSFType type, double w, float angle)
{
    const int W = T.Width(), H = T.Height();
    const int cx = W / 2, cy = H / 2;
    using namespace oi::psf;
    switch (type) {
    case PSF_GAUSSIAN:
        drawCurve(T, cx, cy, [w](int64_t dx, int64_t dy) { return gaussianFloat(squaredRadius(dx, dy), w); });
        break;
    case PSF_EXPONENTIAL:
        drawCurve(T, cx, cy, [w](int64_t dx, int64_t dy) { return exponential(dx, dy, w); });
        break;
    case PSF_LORENTZIAN:
    case PSF_MOFFAT:
    case PSF_CAUCHY:
        drawCurve(T, cx, cy, [w](int64_t dx, int64_t dy) { return lorentzian(squaredRadius(dx, dy), w); });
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

// The sum of T's elements, added one after the other in plane order, in
// double. Adding a zero leaves that sum's bits as they are (it starts at +0
// and can never become -0), so only the stretch of each row between its
// first and last non-zero element is added: the rows are searched on the
// pool, and a narrow kernel on a big plane is summed over a handful of
// short stretches instead of the whole plane.
double sumInPlaneOrder(const TDataContainer &T)
{
    const int W = T.Width(), H = T.Height();
    std::vector<std::pair<int, int>> stretch(static_cast<size_t>(std::max(H, 0)), {0, 0});
    oi::parallelRows(0, H, [&](int y) {
        const float *row = T.GetScanLine(y);
        int first = 0, end = W;
        while (first < end && row[first] == 0.0f)
            ++first;
        while (end > first && row[end - 1] == 0.0f)
            --end;
        stretch[static_cast<size_t>(y)] = {first, end};
    });
    double sum = 0.0;
    for (int y = 0; y < H; ++y) {
        const float *row = T.GetScanLine(y);
        for (int x = stretch[static_cast<size_t>(y)].first; x < stretch[static_cast<size_t>(y)].second; ++x)
            sum += row[x];
    }
    return sum;
}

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
        TDataContainer T(W, H, false);
        if (!T.ok()) {
            logFailure();
            return -1;
        }
        drawShape(T, PSFType, CurveWidth, Angle);

        const size_t n = static_cast<size_t>(ElementCount());
        float *t = T.ImageDataPtr();
        double sum = sumInPlaneOrder(T);
        if (sum == 0.0)
            sum = 1.0;
        const double scale = 1.0 / sum;
        oi::parallelRows(0, H, [&](int y) {
            float *row = T.GetScanLine(y);
            for (int x = 0; x < W; ++x)
                row[x] = static_cast<float>(row[x] * scale);
        });

        if (!Center) {
            oi::parallelCopy(plane, t, n * sizeof(float));
        } else {
            // The centre pixel lands on (0, 0), the rest wraps around.
            const int cx = W / 2, cy = H / 2;
            oi::parallelRows(0, H, [&](int y) {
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
