/*
 * Turns the shifts into one lookup table per channel, then maps each pixel through the tables. A
 * table entry is the input level moved by the shadow, midtone and highlight shifts in turn, each
 * weighted by a curve over the levels. PrepareRun must fill the tables before Pixel is called,
 * because the lookup does not check their size.
 */
#include "tools/filters/ColorBalanceThread.h"
#include "core/BT601.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include <algorithm>
#include <array>

namespace colorbalance {

namespace {
double clampUnit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
} // namespace

// Weight that favours dark levels: 1 at level 0, where 0.85 - 1 is clamped to 0, falling to about
// 0.154 at level 65535.
float CurveD(int i)
{
    const double c = clampUnit(0.85 - 1.0 / (i / 256.0 + 1.0));
    return static_cast<float>(1.0 - c);
}

// CurveD mirrored: about 0.154 at level 0, rising to 1 at level 65535.
float CurveL(int i) { return CurveD(kLevels - 1 - i); }

// A parabola with its peak of 0.667 at level 32767 and 0 at both ends. At 65535 t is slightly
// above 1, and the clamp stops the weight from going negative.
float CurveM(int i)
{
    const double t = (i - 32767.0) / 32767.0;
    return static_cast<float>(clampUnit(0.667 * (1.0 - t * t)));
}

} // namespace colorbalance

namespace {

using namespace colorbalance;

enum TCurve { CurveZero, CurveDark, CurveLight, CurveMid };

// The curve of one range for a shift of the given sign.
TCurve shadowsCurve(double s) { return s > 0 ? CurveDark : (s < 0 ? CurveLight : CurveZero); }
TCurve midtonesCurve(double s) { return s != 0 ? CurveMid : CurveZero; }
// The reverse of the shadows: a positive shift weighs bright levels most, a negative one dark
// levels.
TCurve highlightsCurve(double s) { return s > 0 ? CurveLight : (s < 0 ? CurveDark : CurveZero); }

struct TCurves
{
    // Zero is a full table too, so buildChannel can index every curve without a special case for a
    // shift of 0.
    std::vector<float> D, L, M, Zero;
    TCurves() : D(kLevels), L(kLevels), M(kLevels), Zero(kLevels, 0.0f)
    {
        for (int i = 0; i < kLevels; ++i) {
            D[i] = CurveD(i);
            L[i] = CurveL(i);
            M[i] = CurveM(i);
        }
    }
    const std::vector<float> &of(TCurve c) const
    {
        switch (c) {
        case CurveDark: return D;
        case CurveLight: return L;
        case CurveMid: return M;
        default: return Zero;
        }
    }
};

const TCurves &curves()
{
    // Built on the first call and only read afterwards; C++ makes the initialisation of a local
    // static thread-safe.
    static const TCurves c;
    return c;
}

double clampLevel(double v) { return v < 0.0 ? 0.0 : (v > 65535.0 ? 65535.0 : v); }

void buildChannel(double s, double m, double h, std::vector<float> &table)
{
    const TCurves &c = curves();
    const std::vector<float> &ts = c.of(shadowsCurve(s));
    const std::vector<float> &tm = c.of(midtonesCurve(m));
    const std::vector<float> &th = c.of(highlightsCurve(h));
    table.resize(kLevels);
    for (int i = 0; i < kLevels; ++i) {
        // The steps are chained: each curve is read at the level the step before produced. With s
        // = 20000 and no other shift, level 0 becomes 20000 and level 65535 stays there through
        // the clamp.
        double v = i;
        // v stays within 0..65535, so its rounded value indexes the curve.
        v = clampLevel(v + s * ts[oi::roundHalfEven32(v)]);
        v = clampLevel(v + m * tm[oi::roundHalfEven32(v)]);
        v = clampLevel(v + h * th[oi::roundHalfEven32(v)]);
        table[i] = static_cast<float>(v);
    }
}

} // namespace

void BuildColorBalanceTables(const TColorBalanceParams &p, TColorBalanceTables &t)
{
    const double r = p.Red, g = p.Green, b = p.Blue;
    const double sr = p.SRed, sg = p.SGreen, sb = p.SBlue;
    const double hr = p.HRed, hg = p.HGreen, hb = p.HBlue;
    // A channel gets its own shift less those of the other two: red alone at 20000 gives red
    // +20000, green -20000 and blue -20000.
    buildChannel(sr - sg - sb, r - g - b, hr - hg - hb, t.Red);
    buildChannel(sg - sr - sb, g - r - b, hg - hr - hb, t.Green);
    buildChannel(sb - sr - sg, b - r - g, hb - hr - hg, t.Blue);
}

int ColorBalanceIndex(float v)
{
    return oi::levelToWord(static_cast<double>(v) * 65535.0);
}

TRGB96Pixel ColorBalancePixel(const TColorBalanceTables &t, bool Luminance, const TRGB96Pixel &In)
{
    TRGB96Pixel o{t.Red[ColorBalanceIndex(In.Red)] / 65535.0f, t.Green[ColorBalanceIndex(In.Green)] / 65535.0f,
                  t.Blue[ColorBalanceIndex(In.Blue)] / 65535.0f};
    if (Luminance)
        o = oi::bt601::preserveLuminance(In, o);
    // Clamping comes last so that it also covers the result of the luminance step.
    return oi::clamp01(o);
}

TColorBalanceThread::TColorBalanceThread()
    : TPointToolWorker(oi::inplace::TInPlaceSetup{"Color Balance Thread", "Color Balance", oi::WM_COLOR_BALANCE_DONE,
                                                  250, nullptr, false, false})
{
}

TColorBalanceThread::~TColorBalanceThread()
{
    // Called here because FTables and this class's overrides, which a run uses, no longer exist
    // once a base destructor runs.
    Shutdown(-1);
}

void TColorBalanceThread::PrepareRun(oi::inplace::TRunKind)
{
    BuildColorBalanceTables(Params(), FTables);
    FLuminance = Params().Luminance;
}
