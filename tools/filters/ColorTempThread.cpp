/*
 * Turns a temperature in kelvin into the colour of a light and tints each pixel with it, keeping
 * the pixel's luminance. PrepareRun works out the light once per run, since it depends on the
 * temperature alone, and the pixel function then only combines and clamps.
 */
#include "tools/filters/ColorTempThread.h"
#include "core/BT601.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include <cmath>

namespace {

float channel(double v)
{
    v = v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v);
    return static_cast<float>(v / 255.0);
}

} // namespace

void KtoRGB(float &r, float &g, float &b, float tempK)
{
    double k = tempK;
    // Written as a negated test because every comparison with NaN is false.
    if (!(k >= 1000.0))
        k = 1000.0; // NaN too
    if (k > 40000.0)
        k = 40000.0;
    const double t = k / 100.0;
    double red, green, blue;
    // The fitted curves change at t = 66, that is 6600 K, where red and blue are both 255 and
    // green is about 251. The limits on k and the branches keep every logarithm's argument above
    // 0.
    if (t <= 66.0) {
        red = 255.0;
    } else {
        const double x = t - 55.0;
        red = 351.976905668057 + 0.114206453784165 * x - 40.2536630933213 * std::log(x);
    }
    if (t <= 66.0) {
        const double x = t - 2.0;
        green = -155.254855627092 - 0.445969504695791 * x + 104.492161993939 * std::log(x);
    } else {
        const double x = t - 50.0;
        green = 325.449412571197 + 0.0794345653666234 * x - 28.0852963507957 * std::log(x);
    }
    if (t >= 66.0) {
        blue = 255.0;
    } else if (t <= 19.0) {
        blue = 0.0;
    } else {
        const double x = t - 10.0;
        blue = -254.769351841209 + 0.827409606400739 * x + 115.679944010661 * std::log(x);
    }
    r = channel(red);
    g = channel(green);
    b = channel(blue);
}

TRGB96Pixel ColorTempPixel(const TRGB96Pixel &Light, uint8_t Method, const TRGB96Pixel &In)
{
    // Method 0 multiplies the pixel by the light, any other value averages the two: 0.4 under a
    // light of 0.8 gives 0.32 or 0.6.
    const auto lit = [Method](float c, float w) -> float {
        if (Method == 0)
            return static_cast<float>(double(c) / (1.0 / double(w))); // a light channel of 0 gives 0
        return static_cast<float>((1.0 - 0.5) * c + 0.5 * w);
    };
    const TRGB96Pixel o = oi::bt601::preserveLuminance(
        In, TRGB96Pixel{lit(In.Red, Light.Red), lit(In.Green, Light.Green), lit(In.Blue, Light.Blue)});
    return oi::clamp01(o);
}

TColorTempThread::TColorTempThread()
    : TPointToolWorker(oi::inplace::TInPlaceSetup{"Generic Thread", "Color Temperature", oi::WM_COLOR_TEMP_DONE, 250,
                                                  nullptr, true, false})
{
}

TColorTempThread::~TColorTempThread()
{
    // Called here, while FLight, FMethod and this class's overrides still exist for a run to use.
    Shutdown(-1);
}

void TColorTempThread::PrepareRun(oi::inplace::TRunKind)
{
    KtoRGB(FLight.Red, FLight.Green, FLight.Blue, Params().Temperature);
    FMethod = Params().Method;
}
