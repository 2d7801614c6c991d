/*
 * Bakes the adjustments into tables indexed by a 16-bit level and sends pixels through them.
 * Light, contrast, levels and auto levels act on one channel at a time, so BuildLookupTables folds
 * them into one final table per channel. Tone and the color matrix need all three channels of a
 * pixel together, so AdjustPixel runs them first and the channel tables last. BuildLookupTables
 * and BuildColorMatrix write the shared TAdjustTables, which the pixel functions just read; both
 * must be up to date before rows are processed with those stages on.
 */
#include "ui/adjust/AdjustTables.h"
#include "core/HSI.h"
#include "platform/Rounding.h"
#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Every table entry goes through here: NaN -> 0, clamp to 0..65535, round
// half to even.
inline uint16_t clamp16(double v) { return oi::levelToWord(v); }

// t(i) = i / 65535, held as a 32-bit float.
inline float unitOf(int i) { return static_cast<float>(static_cast<double>(i) / 65535.0); }

// A channel value to its table index: the product in single precision, NaN to
// 0, clamped, rounded half to even. Same result as oi::unitToWord, but with
// the conversion instruction instead of a libm call: this runs three times per
// pixel.
inline int wordIndex(float v)
{
    // Written as a negated test so that NaN, which fails every comparison, also ends at 0.
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 65535;
    // A value of 0.5 gives 32767.5, which goes to the even 32768.
    return _mm_cvtss_si32(_mm_set_ss(v * 65535.0f)); // rounds to nearest even
}

inline int clampIndex(int32_t v) { return v < 0 ? 0 : (v > 65535 ? 65535 : v); }

void setIdentity(std::vector<TIntegerRGB96Pixel> &lut)
{
    // Writes by index without resizing, so the table must already have its full length.
    for (int i = 0; i < ADJUST_LUT_SIZE; ++i)
        lut[i] = TIntegerRGB96Pixel{i, i, i, 0};
}

// The levels curve of one pair into LevelsLUT.
void buildLevelsCurve(float lo, float hi, double m, std::vector<uint16_t> &out)
{
    // The pair is in table levels, not 0..1, and must differ; BuildLookupTables separates equal
    // ends first. A pair with hi below lo gives a negative range and so a reversed curve.
    const double range = static_cast<double>(hi) - static_cast<double>(lo);
    for (int i = 0; i < ADJUST_LUT_SIZE; ++i) {
        const float p = oi::clampNaNLow(static_cast<float>((i - static_cast<double>(lo)) / range), 0.0f, 1.0f);
        // Midtone curve: 0 and 1 stay put and p = m comes out as 0.5. With m = 0.25, p = 0.25
        // gives -0.1875 / -0.375 = 0.5; with m = 0.5 the curve is the straight line y = p.
        const double y = (m - 1.0) * p / ((2.0 * m - 1.0) * p - m) * 65535.0;
        out[i] = clamp16(y);
    }
}

// The HSL round trip of the tone stage, in double precision. A grey pixel has
// no hue; its lightness alone changes. The extremes are taken pairwise here
// (not as HSI's RGBToHSL does) because that order decides what a NaN channel
// turns into, and the preview must keep doing the same.
inline void toneMapPixel(const std::vector<float> &zones, float &r, float &g, float &b)
{
    const double R = r, G = g, B = b;
    const double mx = std::max(R, std::max(G, B));
    const double mn = std::min(R, std::min(G, B));
    const double L = (mx + mn) / 2.0;
    // The zone curve is read at the pixel's lightness, not per channel; hue and saturation are
    // carried over below.
    const double L2 = zones[wordIndex(static_cast<float>(L))];
    if (!(mx != mn)) { // grey: lightness only
        r = g = b = static_cast<float>(L2);
        return;
    }
    // For (0.8, 0.4, 0.4) the lightness is 0.6 and delta 0.4, so S = 0.4 / (2 - 1.2) = 0.5. The
    // color is then rebuilt from the old hue and S with the new lightness L2.
    const double delta = mx - mn;
    const double S = (L <= 0.5) ? delta / (mx + mn) : delta / (2.0 - mx - mn);
    if (S == 0.0)
        return; // a defined hue without saturation: nothing is written
    double R2, G2, B2;
    HSLToRGB(HueOf(R, G, B, mx, delta), L2, S, R2, G2, B2);
    r = static_cast<float>(R2);
    g = static_cast<float>(G2);
    b = static_cast<float>(B2);
}

} // namespace

TAdjustTables::TAdjustTables()
    : LUT(ADJUST_LUT_SIZE), ContrastLUT(ADJUST_LUT_SIZE), ExposureLUT(ADJUST_LUT_SIZE), LevelsLUT(ADJUST_LUT_SIZE),
      ZOnesLut(ADJUST_LUT_SIZE), AutoLUT(ADJUST_LUT_SIZE), CurvesLUT(ADJUST_LUT_SIZE), RedLUT(ADJUST_LUT_SIZE),
      GreenLUT(ADJUST_LUT_SIZE), BlueLUT(ADJUST_LUT_SIZE)
{
    // BuildLookupTables reads CurvesLUT without filling it, so that table needs its identity from
    // here.
    setIdentity(AutoLUT);
    setIdentity(CurvesLUT);
    for (int i = 0; i < ADJUST_LUT_SIZE; ++i)
        RedLUT[i] = GreenLUT[i] = BlueLUT[i] = static_cast<uint16_t>(i);
    for (auto &c : CoeffLUT)
        c.assign(ADJUST_LUT_SIZE, 0);
    // Four slots per input level: three output channels and a fourth that stays 0.
    for (auto &c : CoeffByInput)
        c.assign(4 * static_cast<size_t>(ADJUST_LUT_SIZE), 0);
}

bool ToneStageApplies(const TAdjustParameters &p)
{
    // With all five offsets at 0 the zone curve is the identity, so the costly HSL round trip per
    // pixel can be skipped.
    return p.DoTone && (p.Shadows != 0.0f || p.Darks != 0.0f || p.Mids != 0.0f || p.Lights != 0.0f ||
                        p.Highlights != 0.0f);
}

bool ColorStageApplies(const TAdjustParameters &p)
{
    return p.DoColors &&
           !(p.Hue == 0 && p.Saturation == 1.0f && p.Value == 1.0f && p.ColorTemp == 0 && p.Tint == 0);
}

TPixelStages PixelStagesFor(const TAdjustParameters &p)
{
    TPixelStages s;
    s.Tone = ToneStageApplies(p);
    s.Colors = ColorStageApplies(p);
    // The shifts travel with the stage flags because the matrix tables do not contain them;
    // AdjustPixel adds them.
    s.ColorTemp = p.ColorTemp;
    s.Tint = p.Tint;
    return s;
}

float SigmoidContrastCurve(double k, float t)
{
    const double c = 0.5;
    // Below this the sigmoid's end values cannot be told apart in double
    // precision (0/0 near k = 0); the curve's limit there is the straight line.
    if (!(std::fabs(k) >= 1e-6))
        return t;
    // Positive k steepens the curve around 0.5; subtracting s0 and dividing by s1 - s0 pins 0 to 0
    // and 1 to 1. With k = 5, t = 0.75 becomes about 0.83.
    if (k > 0.0) {
        const double s0 = 1.0 / (1.0 + std::exp(k * (c - 0.0)));
        const double s1 = 1.0 / (1.0 + std::exp(k * (c - 1.0)));
        const double st = 1.0 / (1.0 + std::exp(k * (c - t)));
        return static_cast<float>((st - s0) / (s1 - s0));
    }
    // Negative k takes the inverse of that curve and flattens the middle: k = -5 brings 0.83 back
    // to about 0.75. For t in 0..1, y runs between the sigmoid's end values a and b.
    const double a = 1.0 / (std::exp(c * k) + 1.0);
    const double b = 1.0 / (std::exp(k * (c - 1.0)) + 1.0);
    const double y = a + t * (b - a);
    return static_cast<float>(c - std::log((1.0 - y) / y) / k);
}

double ZoneContrastGain(const TAdjustParameters &p, float tf)
{
    const double t = tf;
    const double u = 1.0 - t;
    // With the offsets at 0, ContrastS weighs most at t = 0.2, ContrastM at 0.5 and ContrastH at
    // 0.8. At t = 0.5 with ContrastM = 2 and the others 0, the gain is 20/32 * 2 + 1/32, about
    // 1.28. The last term makes the gain 1 at t = 1 whatever the sliders say.
    return (5.0 - p.OffsetS / 9.0) * u * u * u * u * t * p.ContrastS +
           10.0 * u * u * u * t * t * p.ContrastM +
           (10.0 - p.OffsetM / 5.0) * u * u * t * t * t * p.ContrastM +
           (5.0 - p.OffsetH / 15.0) * u * t * t * t * t * p.ContrastH +
           t * t * t * t * t;
}

// Starts again from identities on each call, so nothing accumulates. Each later stage replaces the
// values in LUT by looking them up in its own table, which makes the order of the blocks the order
// in which the adjustments act. ContrastLUT and LevelsLUT are scratch tables, refilled once their
// previous contents have been folded into LUT.
void BuildLookupTables(const TAdjustParameters &p, int64_t PixelCount, TAdjustTables &t)
{
    // 1. Identities.
    setIdentity(t.LUT);
    // Without this reset a zone curve from an earlier call would survive when the light stage is
    // skipped.
    for (int i = 0; i < ADJUST_LUT_SIZE; ++i)
        t.ZOnesLut[i] = unitOf(i);

    // 2. The light stage.
    if (p.DoBriCon || p.DoContrast || p.DoTone) {
        // a. Contrast curve.
        const double k = (p.Contrast == 100 ? 99 : p.Contrast) / 20.0;
        for (int i = 0; i < ADJUST_LUT_SIZE; ++i)
            t.ContrastLUT[i] = clamp16(static_cast<double>(SigmoidContrastCurve(k, unitOf(i))) * 65535.0);

        // b. Brightness and black point, then contrast.
        const double bri = p.Brightness / 75.0;
        for (int i = 0; i < ADJUST_LUT_SIZE; ++i) {
            const double ti = unitOf(i);
            // The added term is 0 at black, which therefore stays put, and fades towards white.
            // With Brightness 75, bri is 1 and 0.5 becomes about 0.76.
            float v = static_cast<float>(ti + bri * ti * std::exp(-2.0 * std::pow(ti, 1.6)));
            if (p.Blackpoint > v)
                v = 0.0f;
            else
                v = static_cast<float>((static_cast<double>(v) - p.Blackpoint) / (1.0 - p.Blackpoint));
            // Brightness can push v above 1, so it is clamped before it serves as an index.
            const int j = clamp16(static_cast<double>(v) * 65535.0);
            const int32_t c = t.ContrastLUT[j];
            t.LUT[i] = TIntegerRGB96Pixel{c, c, c, 0};
        }

        // c. Tone curve: a degree-10 Bernstein polynomial through the control
        // points, the identity when all five offsets are 0.
        static const double binom[11] = {1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1};
        // Points at n / 10 reproduce the input exactly; the sliders move just the odd ones, and
        // each pulls its neighborhood along. Darks = 0.1 raises the curve at 0.3 by 120 * 0.3^3 *
        // 0.7^7 * 0.1, about 0.027.
        const double P[11] = {0.0, 0.1 + p.Shadows / 100.0, 0.2, 0.3 + static_cast<double>(p.Darks), 0.4,
                              0.5 + p.Mids / 100.0, 0.6, 0.7 + static_cast<double>(p.Lights), 0.8,
                              0.9 + p.Highlights / 100.0, 1.0};
        for (int i = 0; i < ADJUST_LUT_SIZE; ++i) {
            const double ti = unitOf(i);
            double tp[11], up[11];
            tp[0] = up[0] = 1.0;
            for (int n = 1; n <= 10; ++n) {
                tp[n] = tp[n - 1] * ti;
                up[n] = up[n - 1] * (1.0 - ti);
            }
            double sum = 0.0;
            for (int n = 0; n <= 10; ++n)
                sum += binom[n] * tp[n] * up[10 - n] * P[n];
            // Moved control points can carry the sum outside 0..1. This curve is not folded into
            // LUT, because toneMapPixel applies it to the lightness of a whole pixel.
            t.ZOnesLut[i] = oi::clamp01(static_cast<float>(sum));
        }

        // d. Exposure acts on the 16-bit index itself, then gamma.
        const double expo = 1.0 - static_cast<double>(p.Exposure);
        const double invGamma = 1.0 / static_cast<double>(p.Gamma);
        for (int i = 0; i < ADJUST_LUT_SIZE; ++i) {
            // With Exposure -0.1 the power is 1.1: level 1000 becomes 1995, and levels from about
            // 24000 up clip at 65535.
            const uint16_t e = clamp16(std::pow(static_cast<double>(i), expo));
            // Gamma above 1 brightens: at 2, the value 0.25 becomes 0.5.
            t.ExposureLUT[i] = clamp16(std::pow(e / 65535.0, invGamma) * 65535.0);
        }
        for (auto &px : t.LUT) {
            px.Red = t.ExposureLUT[px.Red];
            px.Green = t.ExposureLUT[px.Green];
            px.Blue = t.ExposureLUT[px.Blue];
        }

        // e. Zone contrast: a sigmoid whose gain varies along the curve.
        if (p.DoContrast) {
            for (int i = 0; i < ADJUST_LUT_SIZE; ++i) {
                const float ti = unitOf(i);
                // The gain is worked out anew for each entry, so shadows, middle and highlights
                // can be steepened or flattened separately.
                const double s = SigmoidContrastCurve(ZoneContrastGain(p, ti), ti);
                t.ContrastLUT[i] = clamp16(s * 65535.0);
            }
            for (auto &px : t.LUT) {
                px.Red = t.ContrastLUT[px.Red];
                px.Green = t.ContrastLUT[px.Green];
                px.Blue = t.ContrastLUT[px.Blue];
            }
        }
    }

    // 4. Levels.
    if (p.DoLevels) {
        // Works on a copy, so the caller's pairs stay as they were. An equal pair becomes a hard
        // step: 128/128 turns into 128/129, with 128 and below black and 129 and above white.
        TLevels lv = p.Levels;
        auto separate = [](float lo, float &hi) {
            if (hi == lo)
                hi = lo + 1.0f;
        };
        separate(lv.RedMin, lv.RedMax);
        separate(lv.GreenMin, lv.GreenMax);
        separate(lv.BlueMin, lv.BlueMax);
        separate(lv.IntensityMin, lv.IntensityMax);
        // The curve is 0/0 at m = 0 and its denominator reaches 0 at m >= 1.
        const double m = std::clamp(oi::clampNaNLow(static_cast<double>(p.Midtones), 0.0, 1.0), 0.001, 0.999);
        if (p.LevelProcessChannel == LC_INTENSITY) {
            buildLevelsCurve(lv.IntensityMin, lv.IntensityMax, m, t.LevelsLUT);
            for (auto &px : t.LUT) {
                px.Red = t.LevelsLUT[px.Red];
                px.Green = t.LevelsLUT[px.Green];
                px.Blue = t.LevelsLUT[px.Blue];
            }
        } else {
            // One scratch table serves the three channels in turn, so each curve has to be applied
            // before the next is built. Midtones is common to all of them.
            buildLevelsCurve(lv.RedMin, lv.RedMax, m, t.LevelsLUT);
            for (auto &px : t.LUT)
                px.Red = t.LevelsLUT[px.Red];
            buildLevelsCurve(lv.GreenMin, lv.GreenMax, m, t.LevelsLUT);
            for (auto &px : t.LUT)
                px.Green = t.LevelsLUT[px.Green];
            buildLevelsCurve(lv.BlueMin, lv.BlueMax, m, t.LevelsLUT);
            for (auto &px : t.LUT)
                px.Blue = t.LevelsLUT[px.Blue];
        }
    }

    // 5. Auto levels.
    setIdentity(t.AutoLUT);
    // The Levels switch also governs the automatic stretch; with it off, AutoLUT keeps the
    // identity just set.
    if (p.AutoColor && p.DoLevels)
        ComputeAutoLevels(p.StatistcsBins, p.AutoMode, p.BlackClip, p.WhiteClip, PixelCount, t.AutoLUT.data());

    // 6. The final tables.
    for (int i = 0; i < ADJUST_LUT_SIZE; ++i) {
        const TIntegerRGB96Pixel &px = t.LUT[i];
        // Curves come before auto levels. AutoLUT holds values in 0..65535, so the narrowing loses
        // nothing.
        t.RedLUT[i] = static_cast<uint16_t>(t.AutoLUT[t.CurvesLUT[px.Red].Red].Red);
        t.GreenLUT[i] = static_cast<uint16_t>(t.AutoLUT[t.CurvesLUT[px.Green].Green].Green);
        t.BlueLUT[i] = static_cast<uint16_t>(t.AutoLUT[t.CurvesLUT[px.Blue].Blue].Blue);
    }
}

// Saturation scales each color's distance from its luma and Hue, in degrees, rotates it. At
// Saturation 0, U and W vanish and all three rows become 0.299, 0.587, 0.114, a grey. The tables
// depend on all three arguments, so they must be rebuilt when one changes.
void BuildColorMatrix(int32_t Hue, float Saturation, float Value, TAdjustTables &t)
{
    const double theta = -static_cast<double>(Hue) * (kTwoPi / 2.0) / 180.0;
    const double V = Value;
    const double U = V * Saturation * std::cos(theta);
    const double W = V * Saturation * std::sin(theta);
    const double m[9] = {
        0.299 * V + 0.701 * U + 0.168 * W, 0.587 * V - 0.587 * U + 0.330 * W, 0.114 * V - 0.114 * U - 0.497 * W,
        0.299 * V - 0.299 * U - 0.328 * W, 0.587 * V + 0.413 * U + 0.035 * W, 0.114 * V - 0.114 * U + 0.292 * W,
        0.299 * V - 0.3 * U + 1.25 * W,    0.587 * V - 0.588 * U - 1.05 * W,  0.114 * V + 0.886 * U - 0.203 * W,
    };
    for (int n = 0; n < 9; ++n) {
        t.Coeff[n] = m[n];
        int32_t *lut = t.CoeffLUT[n].data();
        // Each product loses its fraction before the three are added, so matrix sums are whole
        // levels.
        for (int i = 0; i < ADJUST_LUT_SIZE; ++i)
            lut[i] = static_cast<int32_t>(std::trunc(i * m[n])); // |i * m| < 2^31 for any sane matrix
    }
    for (int c = 0; c < 3; ++c) {
        int32_t *by = t.CoeffByInput[c].data();
        // Regroups the nine tables by input channel, so that one input level finds its share of
        // red, green and blue side by side and AdjustPixel needs a single lookup per channel.
        for (int i = 0; i < ADJUST_LUT_SIZE; ++i)
            for (int r = 0; r < 3; ++r)
                by[4 * static_cast<size_t>(i) + r] = t.CoeffLUT[3 * r + c][i];
    }
}

// Finds a black and a white bin per channel from cumulative counts and stretches the range between
// them to full scale. For 10000 pixels and clips of 1 percent, the limits are 100 and 9900 pixels.
// PixelCount must match the image the histogram was taken from, or the limits miss their
// percentages.
void ComputeAutoLevels(const float (&Bins)[256][3], TAutoMode AutoMode, float BlackClip, float WhiteClip,
                       int64_t PixelCount, TIntegerRGB96Pixel *AutoLUT)
{
    int64_t h[3][256];
    for (int n = 0; n < 256; ++n)
        for (int c = 0; c < 3; ++c)
            h[c][n] = oi::roundHalfEven(Bins[n][c]);
    if (AutoMode == AM_MONO) {
        // Giving all three channels the same averaged histogram yields the same stretch for each,
        // so the color balance is not shifted.
        for (int n = 0; n < 256; ++n) {
            const int64_t mono = oi::roundHalfEven((static_cast<double>(h[0][n]) + h[1][n] + h[2][n]) / 3.0);
            h[0][n] = h[1][n] = h[2][n] = mono;
        }
    }
    // From here on h[c][n] counts the pixels at level n or below, and h[c][255] is the total.
    for (int c = 0; c < 3; ++c)
        for (int n = 1; n < 256; ++n)
            h[c][n] += h[c][n - 1];
    // No histogram yet (statistics not computed): nothing to stretch from.
    const bool noHistogram = h[0][255] <= 0 && h[1][255] <= 0 && h[2][255] <= 0;

    const double blackLimit = static_cast<double>(PixelCount) * BlackClip / 100.0;
    const double whiteLimit = static_cast<double>(PixelCount) * (1.0 - WhiteClip / 100.0);
    for (int c = 0; c < 3; ++c) {
        int black = 0;
        // Searching downwards finds the highest bin still within the limit. If even bin 0 exceeds
        // it, black stays 0.
        for (int n = 254; n >= 0; --n)
            if (h[c][n] <= blackLimit) {
                black = n;
                break;
            }
        int white = 255;
        // Searching upwards finds the first bin past the limit. With WhiteClip 0 the limit is the
        // full pixel count, so white stays 255 unless a count exceeds that.
        for (int n = 1; n <= 255; ++n)
            if (h[c][n] > whiteLimit) {
                white = n;
                break;
            }
        // Large clips can make the two points meet or cross; the channel is then left alone, which
        // also keeps w - b above 0 in the division below.
        const bool identity = noHistogram || !(white > black);
        const double b = black / 255.0;
        const double w = white / 255.0;
        for (int i = 0; i < ADJUST_LUT_SIZE; ++i) {
            // With black 20 and white 230, level 5140 (20 * 257) becomes 0 and level 59110 (230 *
            // 257) becomes 65535; levels beyond them clip.
            const int32_t v = identity ? i : clamp16((unitOf(i) - b) / (w - b) * 65535.0);
            (c == 0 ? AutoLUT[i].Red : c == 1 ? AutoLUT[i].Green : AutoLUT[i].Blue) = v;
        }
    }
}

// Tone works on the float channels, before they are rounded to table levels; the matrix then works
// on whole levels. The result is in red, green, blue order.
void AdjustPixel(const TAdjustTables &t, const TPixelStages &s, float r, float g, float b, uint16_t out[3])
{
    if (s.Tone)
        toneMapPixel(t.ZOnesLut, r, g, b);
    int ri = wordIndex(r), gi = wordIndex(g), bi = wordIndex(b);
    if (s.Colors) {
        const int32_t *fr = t.CoeffByInput[0].data() + 4 * static_cast<size_t>(ri);
        const int32_t *fg = t.CoeffByInput[1].data() + 4 * static_cast<size_t>(gi);
        const int32_t *fb = t.CoeffByInput[2].data() + 4 * static_cast<size_t>(bi);
        // A positive ColorTemp adds to red and takes the same from blue, while a positive Tint
        // lowers green. Sums can leave 0..65535, so they must be clamped before they index the
        // channel tables.
        const int R = clampIndex(fr[0] + fg[0] + fb[0] + s.ColorTemp);
        const int G = clampIndex(fr[1] + fg[1] + fb[1] - s.Tint);
        const int B = clampIndex(fr[2] + fg[2] + fb[2] - s.ColorTemp);
        ri = R;
        gi = G;
        bi = B;
    }
    out[0] = t.RedLUT[ri];
    out[1] = t.GreenLUT[gi];
    out[2] = t.BlueLUT[bi];
}

void AdjustRowToBitmap(const TAdjustTables &t, const TPixelStages &s, const float *row, int width, uint8_t *bgr)
{
    // Without the cross-channel stages each channel needs one lookup, giving the same result as
    // AdjustPixel without its per-pixel tests.
    if (!s.Tone && !s.Colors) {
        const uint16_t *R = t.RedLUT.data(), *G = t.GreenLUT.data(), *B = t.BlueLUT.data();
        for (int x = 0; x < width; ++x, row += 3, bgr += 3) {
            // The bitmap takes blue first, and the shift keeps the high byte: 65535 becomes 255
            // and 32768 becomes 128.
            bgr[0] = static_cast<uint8_t>(B[wordIndex(row[2])] >> 8);
            bgr[1] = static_cast<uint8_t>(G[wordIndex(row[1])] >> 8);
            bgr[2] = static_cast<uint8_t>(R[wordIndex(row[0])] >> 8);
        }
        return;
    }
    uint16_t out[3];
    for (int x = 0; x < width; ++x, row += 3, bgr += 3) {
        AdjustPixel(t, s, row[0], row[1], row[2], out);
        bgr[0] = static_cast<uint8_t>(out[2] >> 8);
        bgr[1] = static_cast<uint8_t>(out[1] >> 8);
        bgr[2] = static_cast<uint8_t>(out[0] >> 8);
    }
}

// Overwrites the source, so a second call adjusts the already adjusted values again. Values come
// back as 16-bit steps within 0..1; whatever lay outside that range is gone.
void AdjustRowInPlace(const TAdjustTables &t, const TPixelStages &s, float *row, int width)
{
    uint16_t out[3];
    for (int x = 0; x < width; ++x, row += 3) {
        AdjustPixel(t, s, row[0], row[1], row[2], out);
        row[0] = static_cast<float>(out[0] / 65535.0);
        row[1] = static_cast<float>(out[1] / 65535.0);
        row[2] = static_cast<float>(out[2] / 65535.0);
    }
}
