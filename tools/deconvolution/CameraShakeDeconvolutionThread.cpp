#include "tools/deconvolution/CameraShakeDeconvolutionThread.h"
#include "core/ComplexMath.h"
#include "core/Crop.h"
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "core/FFTDataContainer.h"
#include "core/ParallelRows.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "tools/common/WorkerJob.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace CameraShakeDeconvolution {

// ---------------------------------------------------------------------------
// Lookup table, limits, schedules

float HyperLUTEntry(float Alpha, float Beta, float V)
{
    float w = V;
    for (int step = 0; step < 4; ++step) {
        const float aw = std::fabs(w);
        const float sgn = w > 0.0f ? 1.0f : (w < 0.0f ? -1.0f : 0.0f);
        const float num = Alpha * sgn * std::pow(aw, Alpha - 1.0f) + Beta * (w - V);
        const float den = Alpha * (Alpha - 1.0f) * std::pow(aw, Alpha - 2.0f) + Beta;
        w = w - num / den;
    }
    if (std::isnan(w))
        w = 0.0f;
    const float half = Beta / 2.0f;
    const float costW = std::pow(std::fabs(w), Alpha) + half * ((w - V) * (w - V));
    const float costZero = half * (V * V);
    // Only a w that beats w = 0 is kept.
    return costZero > costW ? w : 0.0f;
}

std::vector<float> BuildHyperLUT(float Alpha)
{
    std::vector<float> lut(static_cast<size_t>(HyperLUTRows) * HyperLUTEntries);
    float beta = 1.0f;
    for (int j = 0; j < HyperLUTRows; ++j) {
        float *row = lut.data() + static_cast<size_t>(j) * HyperLUTEntries;
        for (int i = 0; i < HyperLUTEntries; ++i)
            row[i] = HyperLUTEntry(Alpha, beta, static_cast<float>(i - 5000) / 5000.0f);
        beta *= HyperBetaStep;
    }
    return lut;
}

int HyperLUTIndex(float Gradient)
{
    if (std::isnan(Gradient))
        return 5000;
    const float g = std::clamp(Gradient, -1.0f, 1.0f);
    return static_cast<int>(std::nearbyint((g + 1.0f) * 5000.0f));
}

float LimitHalo(float V, float Observed)
{
    const float limit = Observed + 0.33f * Observed;
    if (V > limit)
        return limit + (V - limit) * 0.0001f;
    return V;
}

std::vector<float> RobustBetaSchedule(int RobustIterator)
{
    const float q = static_cast<float>(std::max(RobustIterator, MinRobustIterator));
    std::vector<float> out;
    for (float beta = 1.0f; beta > 0.01f; beta /= q)
        out.push_back(beta);
    return out;
}

std::vector<float> RobustThetaSchedule(float Sharpness, int RobustIterator)
{
    std::vector<float> out;
    if (!(Sharpness > 0.0f) || !std::isfinite(Sharpness))
        return out;
    const float q = static_cast<float>(std::max(RobustIterator, MinRobustIterator));
    // 1 / s may overflow for a denormal s; such a schedule would never end.
    const float start = 1.0f / Sharpness;
    if (!std::isfinite(start))
        return out;
    for (float theta = start; theta > 0.01f; theta /= q)
        out.push_back(theta);
    return out;
}

// ---------------------------------------------------------------------------
// One channel

namespace {

using Plane = std::unique_ptr<TFFTDataContainer>;

Plane newPlane(int w, int h)
{
    return oi::job::newSpectrum<TFFTDataContainer>(w, h);
}

using oi::job::forward;
using oi::job::inverse;

using oi::job::forEachRow;

// A parameter no service checks: said in the log, then the run fails.
void refuse(bool ok, const char *reason)
{
    if (!ok) {
        oi::job::logFailure("Non-blind deconvolution", reason);
        throw oi::job::RunFailure(reason);
    }
}

// What does not depend on the channel, made once per run for the padded
// size: the kernel's spectrum K^, the difference filters' Dx^ and Dy^, and
// (weighted derivative only) the filter powers Theta and Delta.
// The x difference has its taps in row 0 only, so its spectrum is the same
// in every row (the column transforms of a column that is zero below row 0
// repeat that value: exactly for lengths of small factors, to rounding for a
// large prime length on the math library); the y difference's is the same
// in every column. One row of Dx^ and one column of Dy^ hold them, instead
// of four padded planes.
struct SharedSpectra
{
    int Wp = 0, Hp = 0;
    Plane k;
    std::vector<float> dxRe, dxIm; // Dx^(u, any v), u < Wp
    std::vector<float> dyRe, dyIm; // Dy^(any u, v), v < Hp
    std::vector<float> theta, delta;
};

// The channel in hand: W x H values, replaced by the result only when its
// solve finishes (a failed or stopped channel keeps its observed values).
struct ChannelPlane
{
    float *data;
    int W, H;
};

// The planes of one channel's solve; allocated once per run and reused for
// every channel.
struct Frame
{
    int W = 0, H = 0;   // the channel
    int Wp = 0, Hp = 0; // the padded plane
    int ox = 0, oy = 0; // where the channel sits in it
    Plane temp;         // padded channel, later Y^ or T^
    Plane I;            // x, and X^ during the x-step
    Plane w;            // Wx + i Wy, then Z = its spectrum (also scratch)
    const SharedSpectra *s = nullptr;
    std::vector<float> y; // the padded observed channel (robust only)
    std::vector<float> z; // robust: the shrunk residual
};

// The kernel's middle element (Kw div 2, Kh div 2) goes to (0, 0), the rest
// around it with wrap-around, for every parity of kernel and plane, so the
// result is not shifted and previews of any size agree with the full run.
void embedKernel(const TDataContainer &Kernel, TFFTDataContainer &k)
{
    const int Kw = Kernel.Width(), Kh = Kernel.Height();
    const int Wp = k.Width(), Hp = k.Height();
    k.ZeroComplexData();
    for (int ky = 0; ky < Kh; ++ky) {
        const int py = ((ky - Kh / 2) % Hp + Hp) % Hp;
        const float *src = Kernel.GetScanLine(ky);
        float *dst = k.GetScanLine(py);
        for (int kx = 0; kx < Kw; ++kx) {
            const int px = ((kx - Kw / 2) % Wp + Wp) % Wp;
            dst[px] = src[kx];
        }
    }
}

// The padded size of a W x H channel (what PadForFFT gives).
void paddedSize(int W, int H, int &Wp, int &Hp)
{
    Wp = W + oi::padForFFTBorder(W);
    Hp = H + oi::padForFFTBorder(H);
}

void addFilterPower(int Wp, int Hp, TFFTDataContainer &scratch, std::initializer_list<std::tuple<int, int, float>> taps,
                    float weight, std::vector<float> &acc);

// The channel-independent spectra for a W x H channel.
void makeSharedSpectra(SharedSpectra &s, int W, int H, const TDataContainer &Kernel, TDeconvolutionType type)
{
    paddedSize(W, H, s.Wp, s.Hp);
    // A kernel larger than the padded plane would be written outside it.
    refuse(Kernel.Width() >= 1 && Kernel.Height() >= 1 && Kernel.Width() <= s.Wp && Kernel.Height() <= s.Hp &&
               Kernel.ImageDataPtr(),
           "the blur kernel does not fit the padded image");
    s.k = newPlane(s.Wp, s.Hp);
    embedKernel(Kernel, *s.k);
    forward(*s.k);

    // Circular counterparts of the backward differences, transformed on one
    // scratch plane in turn.
    Plane d = newPlane(s.Wp, s.Hp);
    d->SetPixel(0, 0, 1.0f);
    d->SetPixel(1 % s.Wp, 0, d->GetPixel(1 % s.Wp, 0) - 1.0f);
    forward(*d);
    s.dxRe.assign(d->ImageDataPtr(), d->ImageDataPtr() + s.Wp);
    s.dxIm.assign(d->ComplexDataPtr(), d->ComplexDataPtr() + s.Wp);
    d->ZeroComplexData();
    d->SetPixel(0, 0, 1.0f);
    d->SetPixel(0, 1 % s.Hp, d->GetPixel(0, 1 % s.Hp) - 1.0f);
    forward(*d);
    s.dyRe.resize(s.Hp);
    s.dyIm.resize(s.Hp);
    for (int v = 0; v < s.Hp; ++v) {
        s.dyRe[v] = d->GetPixel(0, v);
        s.dyIm[v] = d->ComplexDataPtr()[static_cast<size_t>(v) * s.Wp];
    }
    d.reset();

    if (type == TDeconvolutionType::DECON_WEIGHTED_DERIVATIVE) {
        const size_t n = static_cast<size_t>(s.Wp) * s.Hp;
        s.theta.assign(n, 0.0f);
        s.delta.assign(n, 0.0f);
        Plane scratch = newPlane(s.Wp, s.Hp);
        addFilterPower(s.Wp, s.Hp, *scratch, {{0, 0, 1.0f}}, 50.0f, s.theta);
        addFilterPower(s.Wp, s.Hp, *scratch, {{0, 0, -1.0f}, {1, 0, 1.0f}}, 25.0f, s.theta);
        addFilterPower(s.Wp, s.Hp, *scratch, {{0, 0, 1.0f}, {1, 0, -2.0f}, {2, 0, 1.0f}}, 12.5f, s.theta);
        addFilterPower(s.Wp, s.Hp, *scratch, {{0, 0, -1.0f}, {0, 1, 1.0f}}, 25.0f, s.theta);
        addFilterPower(s.Wp, s.Hp, *scratch, {{0, 0, 1.0f}, {0, 1, -2.0f}, {0, 2, 1.0f}}, 12.5f, s.theta);
        addFilterPower(s.Wp, s.Hp, *scratch, {{0, 0, 1.0f}, {1, 0, -1.0f}, {0, 1, -1.0f}, {1, 1, 1.0f}}, 12.5f, s.theta);
        addFilterPower(s.Wp, s.Hp, *scratch, {{0, 0, -1.0f}, {1, 0, 1.0f}}, 1.0f, s.delta);
        addFilterPower(s.Wp, s.Hp, *scratch, {{0, 0, -1.0f}, {0, 1, 1.0f}}, 1.0f, s.delta);
    }
}

// The working planes for channels of the shared spectra's size.
void allocateFrame(Frame &f, const SharedSpectra &s)
{
    f.s = &s;
    f.Wp = s.Wp;
    f.Hp = s.Hp;
    f.temp = newPlane(f.Wp, f.Hp);
    f.I = newPlane(f.Wp, f.Hp);
    f.w = newPlane(f.Wp, f.Hp);
}

// Frame steps 2 to 5 for one channel: padding and the estimate; the kernel
// and difference spectra come from the shared set.
void setUpFrame(Frame &f, const ChannelPlane &Channel, bool keepObserved)
{
    f.W = Channel.W;
    f.H = Channel.H;
    int padX = 0, padY = 0;
    oi::job::require(PadForFFTInto(Channel.data, f.W, f.H, *f.temp, padX, padY), "no memory for the padded channel");
    f.ox = PaddedSourceOffset(f.Wp, f.W);
    f.oy = PaddedSourceOffset(f.Hp, f.H);

    const size_t n = static_cast<size_t>(f.Wp) * f.Hp;
    f.I->ZeroComplexData();
    oi::parallelCopy(f.I->ImageDataPtr(), f.temp->ImageDataPtr(), n * sizeof(float));
    if (keepObserved)
        f.y.assign(f.temp->ImageDataPtr(), f.temp->ImageDataPtr() + n);
    f.w->ZeroComplexData();
}

// Backward differences at column x of a row (above: the row before it, null
// for the first row); 0 in the first column or row.
inline float diffX(const float *row, int x) { return x > 0 ? row[x] - row[x - 1] : 0.0f; }
inline float diffY(const float *row, const float *above, int x) { return above ? row[x] - above[x] : 0.0f; }

// wx, wy := rule(gx, gy) over the backward differences of a Wp x Hp plane,
// held as the one complex plane wx + i wy, then its spectrum Z: one
// transform for the two real planes (xStep takes Wx^ and Wy^ apart).
template <typename Rule>
void auxiliaryGradients(Frame &f, const float *plane, Rule rule)
{
    forEachRow(f.Hp, [&](int yy) {
        const float *x = plane + static_cast<size_t>(yy) * f.Wp;
        const float *above = yy > 0 ? x - f.Wp : nullptr;
        float *wx = f.w->GetScanLine(yy);
        float *wy = f.w->ComplexDataPtr() + static_cast<size_t>(yy) * f.Wp;
        for (int px = 0; px < f.Wp; ++px)
            rule(diffX(x, px), diffY(x, above, px), wx[px], wy[px]);
    });
    oi::job::require(f.w->ForwardFFTComplex() == 0, "a forward Fourier transform failed");
}

// X^ = (conj(Dx^) Wx^ + conj(Dy^) Wy^ + r conj(K^) T^) / (|Dx^|^2 + |Dy^|^2 + r |K^|^2)
// (hyper-Laplacian), or with r on the prior instead (robust, normalised
// sparsity): (conj(K^) T^ + r (...)) / (|K^|^2 + r (...)). 0 where the
// denominator is 0. Then x = inverse transform.
void xStep(Frame &f, float r, bool rOnData)
{
    const int Wp = f.Wp, Hp = f.Hp;
    const SharedSpectra &s = *f.s;
    forEachRow(Hp, [&](int yy) {
        const size_t o = static_cast<size_t>(yy) * Wp;
        // Z at (u, yy) and at the mirrored frequency (-u, -yy):
        // Wx^ = (Z(u) + conj Z(-u)) / 2, Wy^ = (Z(u) - conj Z(-u)) / 2i.
        const size_t om = static_cast<size_t>((Hp - yy) % Hp) * Wp;
        const float *zr = f.w->ImageDataPtr() + o, *zi = f.w->ComplexDataPtr() + o;
        const float *zmr = f.w->ImageDataPtr() + om, *zmi = f.w->ComplexDataPtr() + om;
        const float *kr = s.k->ImageDataPtr() + o, *ki = s.k->ComplexDataPtr() + o;
        const float *tr = f.temp->ImageDataPtr() + o, *ti = f.temp->ComplexDataPtr() + o;
        const float *dxr = s.dxRe.data(), *dxi = s.dxIm.data();
        const float dyr = s.dyRe[yy], dyi = s.dyIm[yy];
        float *xr = f.I->ImageDataPtr() + o, *xi = f.I->ComplexDataPtr() + o;
        for (int u = 0; u < Wp; ++u) {
            const int um = u == 0 ? 0 : Wp - u;
            const float wxr = 0.5f * (zr[u] + zmr[um]), wxi = 0.5f * (zi[u] - zmi[um]);
            const float wyr = 0.5f * (zi[u] + zmi[um]), wyi = 0.5f * (zmr[um] - zr[u]);
            const float priorRe = (dxr[u] * wxr + dxi[u] * wxi) + (dyr * wyr + dyi * wyi);
            const float priorIm = (dxr[u] * wxi - dxi[u] * wxr) + (dyr * wyi - dyi * wyr);
            const float dataRe = kr[u] * tr[u] + ki[u] * ti[u];
            const float dataIm = kr[u] * ti[u] - ki[u] * tr[u];
            const float priorDen = (dxr[u] * dxr[u] + dxi[u] * dxi[u]) + (dyr * dyr + dyi * dyi);
            const float dataDen = kr[u] * kr[u] + ki[u] * ki[u];
            float numRe, numIm, den;
            if (rOnData) {
                numRe = priorRe + r * dataRe;
                numIm = priorIm + r * dataIm;
                den = priorDen + r * dataDen;
            } else {
                numRe = dataRe + r * priorRe;
                numIm = dataIm + r * priorIm;
                den = dataDen + r * priorDen;
            }
            if (den == 0.0f) {
                xr[u] = 0.0f;
                xi[u] = 0.0f;
            } else {
                xr[u] = numRe / den;
                xi[u] = numIm / den;
            }
        }
    });
    inverse(*f.I);
}

// Frame step 7: the channel from the middle of x, clamped, optionally
// halo-limited against the observed values.
void writeOutput(const Frame &f, const ChannelPlane &Channel, bool suppressHalos)
{
    forEachRow(f.H, [&](int py) {
        const float *x = f.I->GetScanLine(py + f.oy) + f.ox;
        float *g = Channel.data + static_cast<size_t>(py) * f.W;
        for (int px = 0; px < f.W; ++px) {
            float v = oi::clamp01(x[px]);
            if (suppressHalos)
                v = LimitHalo(v, g[px]);
            g[px] = v;
        }
    });
}

bool stopRequested(const TNonBlindControl &c) { return c.Terminated && c.Terminated(); }
void xStepDone(const TNonBlindControl &c)
{
    if (c.XStepDone)
        c.XStepDone();
}

TNonBlindResult hyperLaplacian(Frame &f, const TNonBlindParameters &p, const std::vector<float> &lut,
                               const TNonBlindControl &c)
{
    forward(*f.temp); // Y^
    const int iterations = std::min(p.Iterations, MaxHyperLaplacianIterations);
    const float lambda = p.Smoothing;
    float beta = 1.0f;
    for (int o = 1; o <= iterations; ++o) {
        if (stopRequested(c))
            return TNonBlindResult::Stopped;
        const float *row = lut.data() + static_cast<size_t>(o - 1) * HyperLUTEntries;
        auxiliaryGradients(f, f.I->ImageDataPtr(), [row](float gx, float gy, float &wx, float &wy) {
            wx = row[HyperLUTIndex(gx)];
            wy = row[HyperLUTIndex(gy)];
        });
        xStep(f, lambda / beta, true);
        xStepDone(c);
        beta = beta * HyperBetaStep;
    }
    return TNonBlindResult::Finished;
}

// Fills wx, wy with the shrunk gradients of x and transforms them.
void shrinkGradients(Frame &f, float threshold)
{
    auxiliaryGradients(f, f.I->ImageDataPtr(), [threshold](float gx, float gy, float &wx, float &wy) {
        const float m = std::sqrt(gx * gx + gy * gy);
        if (m != 0.0f) {
            const float s = std::max(m - threshold, 0.0f);
            wx = s * gx / m;
            wy = s * gy / m;
        } else {
            wx = 0.0f;
            wy = 0.0f;
        }
    });
}

TNonBlindResult robust(Frame &f, const TNonBlindParameters &p, const TNonBlindControl &c)
{
    const float s = p.Sharpness;
    const std::vector<float> thetas = RobustThetaSchedule(s, p.RobustIterator);
    // s <= 0 or not finite: the continuation would never end (refused before).
    oi::job::require(!thetas.empty(), "robust weight");
    const size_t n = static_cast<size_t>(f.Wp) * f.Hp;
    f.z.resize(n);
    std::vector<float> &z = f.z;
    for (const float beta : RobustBetaSchedule(p.RobustIterator)) {
        // Data step: e = k * x - y, soft-thresholded by beta. w is free here.
        oi::parallelCopy(f.w->ImageDataPtr(), f.I->ImageDataPtr(), n * sizeof(float));
        forward(*f.w);
        oi::job::require(ComplexMultiply(*f.w, *f.s->k, false) == 0, "spectrum product");
        inverse(*f.w);
        const float *kx = f.w->ImageDataPtr();
        float *t = f.temp->ImageDataPtr();
        oi::job::forEachElement(n, [&](size_t i) {
            const float e = kx[i] - f.y[i];
            const float mag = std::max(std::fabs(e) - beta, 0.0f);
            z[i] = e > 0.0f ? mag : (e < 0.0f ? -mag : 0.0f);
            t[i] = f.y[i] + z[i];
        });
        forward(*f.temp); // T^
        for (const float theta : thetas) {
            if (stopRequested(c))
                return TNonBlindResult::Stopped;
            shrinkGradients(f, theta * s);
            xStep(f, beta / theta, false);
            xStepDone(c);
        }
    }
    return TNonBlindResult::Finished;
}

// |F^|^2 of a filter given by its taps at (x, y) of the plane, added with a
// weight into acc.
void addFilterPower(int Wp, int Hp, TFFTDataContainer &scratch, std::initializer_list<std::tuple<int, int, float>> taps,
                    float weight, std::vector<float> &acc)
{
    scratch.ZeroComplexData();
    for (const auto &[x, y, v] : taps)
        scratch.SetPixel(x % Wp, y % Hp, scratch.GetPixel(x % Wp, y % Hp) + v);
    forward(scratch);
    const float *re = scratch.ImageDataPtr(), *im = scratch.ComplexDataPtr();
    for (size_t i = 0; i < acc.size(); ++i)
        acc[i] += weight * (re[i] * re[i] + im[i] * im[i]);
}

TNonBlindResult weightedDerivative(Frame &f)
{
    const size_t n = static_cast<size_t>(f.Wp) * f.Hp;
    const std::vector<float> &theta = f.s->theta, &delta = f.s->delta;

    forward(*f.temp); // B^
    float *br = f.temp->ImageDataPtr(), *bi = f.temp->ComplexDataPtr();
    const float *kr = f.s->k->ImageDataPtr(), *ki = f.s->k->ComplexDataPtr();
    for (size_t i = 0; i < n; ++i) {
        // B^ conj(K^) Theta / (|K^|^2 Theta + Delta)
        const float re = (br[i] * kr[i] + bi[i] * ki[i]) * theta[i];
        const float im = (bi[i] * kr[i] - br[i] * ki[i]) * theta[i];
        const float den = (kr[i] * kr[i] + ki[i] * ki[i]) * theta[i] + delta[i];
        br[i] = den == 0.0f ? 0.0f : re / den;
        bi[i] = den == 0.0f ? 0.0f : im / den;
    }
    inverse(*f.temp);
    oi::parallelCopy(f.I->ImageDataPtr(), f.temp->ImageDataPtr(), n * sizeof(float));
    return TNonBlindResult::Finished;
}

TNonBlindResult normalisedSparsity(Frame &f, const TNonBlindControl &c)
{
    const size_t n = static_cast<size_t>(f.Wp) * f.Hp;
    forward(*f.temp); // Y^ as the target
    constexpr float mu = 3550.0f;
    std::vector<float> prev(n, 0.0f);
    for (int outer = 0; outer < 3; ++outer) {
        float beta = 1.0f;
        for (int pass = 0; pass < 7; ++pass) {
            auxiliaryGradients(f, prev.data(), [beta](float gx, float gy, float &wx, float &wy) {
                const float t = (1.0f / std::sqrt(gx * gx + gy * gy)) / beta;
                const float mx = std::max(std::fabs(gx) - t, 0.0f), my = std::max(std::fabs(gy) - t, 0.0f);
                wx = gx > 0.0f ? mx : (gx < 0.0f ? -mx : 0.0f);
                wy = gy > 0.0f ? my : (gy < 0.0f ? -my : 0.0f);
            });
            oi::parallelCopy(prev.data(), f.I->ImageDataPtr(), n * sizeof(float));
            xStep(f, beta / mu, false);
            xStepDone(c);
            beta = beta * HyperBetaStep;
        }
    }
    return TNonBlindResult::Finished;
}

} // namespace

namespace {

using T = TDeconvolutionType;

// The two methods the dialogs offer look at stop requests; the other two
// always run to the end once the run has begun.
bool stoppable(const TNonBlindParameters &Params)
{
    return Params.DeconvolutionType == T::DECON_HYPER_LAPLACIAN || Params.DeconvolutionType == T::DECON_ROBUST;
}

// Parameters no service checks; throws RunFailure (logged) or returns false.
bool checkParameters(const TNonBlindParameters &Params, const std::vector<float> *Lut)
{
    if (Params.DeconvolutionType == T::DECON_HYPER_LAPLACIAN &&
        (!Lut || Lut->size() != static_cast<size_t>(HyperLUTRows) * HyperLUTEntries))
        return false;
    if (Params.DeconvolutionType == T::DECON_ROBUST)
        refuse(!RobustThetaSchedule(Params.Sharpness, 2).empty(),
               "the sharpness of the robust method must be a positive number");
    return true;
}

// One channel through an allocated frame; exceptions go to the caller.
TNonBlindResult solveChannel(Frame &f, const ChannelPlane &Channel, const TNonBlindParameters &Params,
                             const std::vector<float> *Lut, const TNonBlindControl &Control)
{
    setUpFrame(f, Channel, Params.DeconvolutionType == T::DECON_ROBUST);
    // A stop point after the padding, which takes a while on a large image.
    if (stoppable(Params) && stopRequested(Control))
        return TNonBlindResult::Stopped;
    TNonBlindResult r = TNonBlindResult::Failed;
    bool halos = false;
    switch (Params.DeconvolutionType) {
    case T::DECON_HYPER_LAPLACIAN:
        r = hyperLaplacian(f, Params, *Lut, Control);
        halos = Params.SuppressHalos;
        break;
    case T::DECON_ROBUST:
        r = robust(f, Params, Control);
        halos = Params.SuppressHalos;
        break;
    case T::DECON_WEIGHTED_DERIVATIVE:
        r = weightedDerivative(f);
        break;
    case T::DECON_NORM_SPARSITY:
        r = normalisedSparsity(f, Control);
        break;
    }
    if (r == TNonBlindResult::Finished)
        writeOutput(f, Channel, halos);
    return r;
}

} // namespace

TNonBlindResult DeconvolveChannel(TDataContainer &Channel, const TDataContainer &Kernel,
                                  const TNonBlindParameters &Params, const std::vector<float> *Lut,
                                  const TNonBlindControl &Control)
{
    if (stoppable(Params) && stopRequested(Control))
        return TNonBlindResult::Stopped;
    try {
        if (!Channel.ImageDataPtr() || Channel.Width() < 1 || Channel.Height() < 1)
            return TNonBlindResult::Failed;
        if (!checkParameters(Params, Lut))
            return TNonBlindResult::Failed;
        SharedSpectra shared;
        makeSharedSpectra(shared, Channel.Width(), Channel.Height(), Kernel, Params.DeconvolutionType);
        Frame f;
        allocateFrame(f, shared);
        return solveChannel(f, ChannelPlane{Channel.ImageDataPtr(), Channel.Width(), Channel.Height()}, Params, Lut,
                            Control);
    } catch (...) {
        // RunFailure, std::bad_alloc and the like: the channel keeps its
        // observed values (nothing is written before the output step).
        return TNonBlindResult::Failed;
    }
}

// The three channels one after the other, each on every core through the
// parallel loops and transforms. The spectra that do not depend on the
// channel are made once and the working planes allocated once; each channel
// is solved in place (one that fails or stops keeps its observed values).
TNonBlindResult DeconvolveImage(TDataContainerRGB &Image, const TDataContainer &Kernel,
                                const TNonBlindParameters &Params, const TNonBlindControl &Control)
{
    if (stopRequested(Control))
        return TNonBlindResult::Stopped;
    bool failed = false, stopped = false;
    std::vector<float> lut;
    SharedSpectra shared;
    Frame f;
    float *const sources[3] = {Image.RedDataPtr(), Image.GreenDataPtr(), Image.BlueDataPtr()};
    for (int c = 0; c < 3; ++c) {
        if (!failed && !stopped) {
            try {
                if (c == 0) {
                    // Set up with the first channel, so its stage message
                    // still follows a failure here.
                    if (!Image.ok())
                        throw oi::job::RunFailure("no image");
                    if (Params.DeconvolutionType == TDeconvolutionType::DECON_HYPER_LAPLACIAN)
                        lut = BuildHyperLUT(Params.Sharpness);
                }
                if (stoppable(Params) && stopRequested(Control)) {
                    stopped = true;
                } else if (!checkParameters(Params, &lut)) {
                    failed = true;
                } else {
                    if (!shared.k) {
                        makeSharedSpectra(shared, Image.Width(), Image.Height(), Kernel, Params.DeconvolutionType);
                        allocateFrame(f, shared);
                    }
                    // Solved in place: the plane changes only when its
                    // solve finishes.
                    const ChannelPlane channel{sources[c], Image.Width(), Image.Height()};
                    const TNonBlindResult r = stoppable(Params) && stopRequested(Control)
                                                  ? TNonBlindResult::Stopped
                                                  : solveChannel(f, channel, Params, &lut, Control);
                    failed = r == TNonBlindResult::Failed;
                    stopped = r == TNonBlindResult::Stopped;
                }
            } catch (...) {
                failed = true;
            }
        }
        if (Control.ChannelDone)
            Control.ChannelDone(c + 1);
    }
    if (failed)
        return TNonBlindResult::Failed;
    return stopped ? TNonBlindResult::Stopped : TNonBlindResult::Finished;
}

// ---------------------------------------------------------------------------
// Ringing suppression and preview

namespace {

// One pass along a line of `count` values `stride` apart.
void rangeLimitedLine(const float *in, float *out, int count, ptrdiff_t stride, const std::vector<float> &weights,
                      int A, float t)
{
    for (int i = 0; i < count; ++i) {
        const float centre = in[i * stride];
        float sum = 0.0f, wsum = 0.0f;
        for (int j = -A; j <= A; ++j) {
            const int k = std::clamp(i + j, 0, count - 1);
            const float v = in[k * stride];
            const float diff = centre - v;
            if (-t < diff && diff < t) {
                const float w = weights[static_cast<size_t>(j + A)];
                sum += w * v;
                wsum += w;
            }
        }
        out[i * stride] = sum > 0.0f ? sum / wsum : 0.0f;
    }
}

} // namespace

bool RangeLimitedGaussian(float *Plane, int Width, int Height, float R, float Threshold)
{
    if (!Plane || Width < 1 || Height < 1)
        return false;
    try {
        const int A = static_cast<int>(oi::roundHalfEven32(R)) / 2;
        std::vector<float> weights;
        for (int j = -A; j <= A; ++j)
            weights.push_back(std::exp(-static_cast<float>(j * j) / (2.0f * R * R)));
        const size_t n = static_cast<size_t>(Width) * Height;
        std::vector<float> rows(n), cols(n);
        forEachRow(Height, [&](int y) {
            const size_t o = static_cast<size_t>(y) * Width;
            rangeLimitedLine(Plane + o, rows.data() + o, Width, 1, weights, A, Threshold);
        });
        tbb::parallel_for(tbb::blocked_range<int>(0, Width), [&](const tbb::blocked_range<int> &r) {
            for (int x = r.begin(); x != r.end(); ++x)
                rangeLimitedLine(rows.data() + x, cols.data() + x, Height, Width, weights, A, Threshold);
        });
        oi::parallelCopy(Plane, cols.data(), n * sizeof(float));
        return true;
    } catch (...) {
        return false;
    }
}

bool SuppressRinging(TDataContainerRGB &Image)
{
    if (!Image.ok())
        return false;
    try {
        const size_t n = static_cast<size_t>(Image.ElementCount());
        std::vector<float> base(n), d(n);
        for (float *x : {Image.RedDataPtr(), Image.GreenDataPtr(), Image.BlueDataPtr()}) {
            oi::parallelCopy(base.data(), x, n * sizeof(float));
            if (!RangeLimitedGaussian(base.data(), Image.Width(), Image.Height(), 20.0f, 0.1f))
                return false;
            oi::job::forEachElement(n, [&](size_t i) { d[i] = x[i] - base[i] + 0.5f; });
            if (!RangeLimitedGaussian(d.data(), Image.Width(), Image.Height(), 12.0f, 0.3f))
                return false;
            oi::job::forEachElement(n, [&](size_t i) { x[i] = oi::clamp01(x[i] - d[i] + 0.5f); });
        }
        return true;
    } catch (...) {
        return false;
    }
}

void DrawPreviewBitmap(const TDataContainerRGB &Image, oi::Bitmap24 &Bitmap)
{
    auto lock = Bitmap.lock();
    Bitmap.fill(0, 0, 0);
    if (!Image.ok())
        return;
    const int w = std::min(Image.Width(), Bitmap.width());
    const int h = std::min(Image.Height(), Bitmap.height());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TRGB96Pixel p = Image.GetPixel(x, y);
            Bitmap.setPixel(x, y, oi::unitToByte(oi::clamp01(p.Red)), oi::unitToByte(oi::clamp01(p.Green)),
                            oi::unitToByte(oi::clamp01(p.Blue)));
        }
}

// ---------------------------------------------------------------------------
// The worker

struct TCameraShakeDeconvolutionThread::Private
{
    mutable std::mutex dataMutex; // the owner's hand-over against the run
    std::unique_ptr<TDataContainerRGB> image;
    std::unique_ptr<TFFTDataContainer> kernel;
    oi::Bitmap24Ptr preview; // drawn after each preview job
    bool previewMade = false;
};

TCameraShakeDeconvolutionThread::TCameraShakeDeconvolutionThread(int, int)
    : ToolWorker("Camera Shake Deconvolution Thread", oi::WM_NB_DECONV_PREVIEW_DONE, oi::WM_NB_DECONV_DONE),
      d(std::make_unique<Private>())
{
}

TCameraShakeDeconvolutionThread::~TCameraShakeDeconvolutionThread() { Shutdown(-1); }

void TCameraShakeDeconvolutionThread::SetImageData(std::unique_ptr<TDataContainerRGB> Data)
{
    std::lock_guard<std::mutex> lock(d->dataMutex);
    d->image = std::move(Data);
}

TDataContainerRGB *TCameraShakeDeconvolutionThread::ImageData() const
{
    std::lock_guard<std::mutex> lock(d->dataMutex);
    return d->image.get();
}

void TCameraShakeDeconvolutionThread::SetBlurKernel(std::unique_ptr<TFFTDataContainer> Kernel)
{
    std::lock_guard<std::mutex> lock(d->dataMutex);
    d->kernel = std::move(Kernel);
}

const TFFTDataContainer *TCameraShakeDeconvolutionThread::BlurKernel() const
{
    std::lock_guard<std::mutex> lock(d->dataMutex);
    return d->kernel.get();
}

void TCameraShakeDeconvolutionThread::RunJob()
{
    const TNonBlindParameters p = BeginJob();
    std::lock_guard<std::mutex> lock(d->dataMutex);
    if (!d->previewMade) {
        // Made once, at the size set before the first Start.
        d->previewMade = true;
        if (p.PreviewBitmapWidth > 0 && p.PreviewBitmapHeight > 0)
            d->preview = oi::Bitmap24::create(p.PreviewBitmapWidth, p.PreviewBitmapHeight);
    }
    TNonBlindControl control;
    control.Terminated = [this] { return Terminated(); };
    control.ChannelDone = [](int channel) { oi::BroadcastMessage(oi::WM_NB_DECONV_STAGE, channel, 3); };
    control.XStepDone = OnXStepForTest;

    TNonBlindResult r;
    if (Terminated()) {
        r = TNonBlindResult::Stopped;
    } else if (!d->image || !d->kernel) {
        // Nothing to work on: the run fails, its messages still go out.
        for (int c = 1; c <= 3; ++c)
            control.ChannelDone(c);
        r = TNonBlindResult::Failed;
    } else {
        r = DeconvolveImage(*d->image, *d->kernel, p, control);
    }
    // A stopped run's picture is never used: no ringing pass for it (on a
    // large image the pass alone would hold up the stop).
    if (p.RemoveArtifacts && r == TNonBlindResult::Finished && d->image && !SuppressRinging(*d->image))
        r = TNonBlindResult::Failed;
    if (p.Preview && r != TNonBlindResult::Failed && !d->preview)
        r = TNonBlindResult::Failed; // no picture to show
    m_outcome.set(r, d->preview);
}

void TCameraShakeDeconvolutionThread::JobEnded()
{
    {
        std::lock_guard<std::mutex> lock(d->dataMutex);
        if (PreviewRun() && d->preview && d->image)
            DrawPreviewBitmap(*d->image, *d->preview);
    }
    PostCompletion();
}

void TCameraShakeDeconvolutionThread::LoopEnded()
{
    {
        std::lock_guard<std::mutex> lock(d->dataMutex);
        d->preview.reset();
        d->kernel.reset();
        d->image.reset();
    }
    ToolWorker::LoopEnded();
}

} // namespace CameraShakeDeconvolution
