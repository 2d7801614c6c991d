#include "core/PSF.h"
#include "core/Antialias.h"
#include "core/Logging.h"
#include "core/PSFShapes.h"
#include "platform/Rounding.h"
#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace {

inline void setGrey(oi::Bitmap24 &bmp, int x, int y, uint8_t level) { bmp.setPixel(x, y, level, level, level); }

// A level from a curve value: single-precision v x 255, NaN as 0, clamped,
// half to even.
inline uint8_t levelOf(double v) { return oi::levelToByte(static_cast<float>(v) * 255.0f); }

// Runs draw on a new black bitmap; any failure gives null and failLine (when
// there is one) in the log.
template <class Draw>
oi::Bitmap24Ptr makePreview(int width, int height, const char *failLine, Draw draw)
{
    oi::Bitmap24Ptr bmp;
    try {
        bmp = oi::Bitmap24::create(width, height);
        if (bmp)
            draw(*bmp);
    } catch (const std::exception &) {
        bmp.reset();
    } catch (...) {
        bmp.reset();
    }
    if (!bmp && failLine)
        LogMessage(QString::fromLatin1(failLine));
    return bmp;
}

// Fills every pixel from curve(dx, dy), the offsets from the centre.
template <class Curve>
void drawCurve(oi::Bitmap24 &bmp, Curve curve)
{
    const int cx = bmp.width() / 2;
    const int cy = bmp.height() / 2;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x)
            setGrey(bmp, x, y, levelOf(curve(int64_t(x) - cx, int64_t(y) - cy)));
}

} // namespace

oi::Bitmap24Ptr CreateGaussianPSFPreview(int Width, int Height, float CurveWidth)
{
    return makePreview(Width, Height, "Failed to create Gaussian PSF preview.", [&](oi::Bitmap24 &bmp) {
        drawCurve(bmp, [&](int64_t dx, int64_t dy) { return oi::psf::gaussian(oi::psf::squaredRadius(dx, dy), CurveWidth); });
    });
}

oi::Bitmap24Ptr CreateExponentialPSFPreview(int Width, int Height, float CurveWidth)
{
    return makePreview(Width, Height, "Failed to create exponential PSF preview.", [&](oi::Bitmap24 &bmp) {
        drawCurve(bmp, [&](int64_t dx, int64_t dy) { return oi::psf::exponential(dx, dy, CurveWidth); });
    });
}

oi::Bitmap24Ptr CreateLorentzianPSFPreview(int Width, int Height, float CurveWidth)
{
    return CreateCauchyPSFPreview(Width, Height, CurveWidth);
}

oi::Bitmap24Ptr CreateCauchyPSFPreview(int Width, int Height, float CurveWidth)
{
    return makePreview(Width, Height, "Failed to create Cauchy PSF preview.", [&](oi::Bitmap24 &bmp) {
        drawCurve(bmp, [&](int64_t dx, int64_t dy) { return oi::psf::lorentzian(oi::psf::squaredRadius(dx, dy), CurveWidth); });
    });
}

oi::Bitmap24Ptr CreateOutOfFocusPSFPreview(int Width, int Height, int Radius)
{
    return makePreview(Width, Height, nullptr, [&](oi::Bitmap24 &bmp) {
        const int cx = bmp.width() / 2;
        const int cy = bmp.height() / 2;
        const double R = Radius;
        const double inner = (R - 1.0) * (R - 1.0);
        const double outer = (R + 1.0) * (R + 1.0);
        // Only pixels closer than |R| + 1 can be lit: visit that box alone.
        const int reach = oi::psf::discReach(R, std::max(bmp.width(), bmp.height()));
        const int x0 = std::max(0, cx - reach), x1 = std::min(bmp.width() - 1, cx + reach);
        const int y0 = std::max(0, cy - reach), y1 = std::min(bmp.height() - 1, cy + reach);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double r2 = static_cast<double>(oi::psf::squaredRadius(x - cx, y - cy));
                if (r2 < inner)
                    setGrey(bmp, x, y, 255);
                else if (r2 < outer)
                    setGrey(bmp, x, y, oi::levelToByte(static_cast<float>(127.5 + 127.5 * (R - std::sqrt(r2)))));
            }
    });
}

oi::Bitmap24Ptr CreateMotionBlurPSFPreview(int Width, int Height, int Length, float Angle)
{
    return makePreview(Width, Height, "Failed to create motion blur PSF preview.", [&](oi::Bitmap24 &bmp) {
        const double cx = bmp.width() / 2;
        const double cy = bmp.height() / 2;
        const float a = static_cast<float>(static_cast<double>(Angle) * std::numbers::pi / 180.0);
        const double hx = static_cast<double>(Length) * std::cos(static_cast<double>(a)) / 2.0;
        const double hy = static_cast<double>(Length) * std::sin(static_cast<double>(a)) / 2.0;
        // A NaN angle would round to 0 and draw a stray line from the corner.
        if (!std::isfinite(hx) || !std::isfinite(hy))
            return;
        DrawAntialiasedLine(bmp, std::nearbyint(cx - hx), std::nearbyint(cy - hy), std::nearbyint(cx + hx),
                            std::nearbyint(cy + hy), MakeColor(255, 255, 255));
    });
}
