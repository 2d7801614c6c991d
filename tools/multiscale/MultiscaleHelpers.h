#pragma once
// The numerical helpers the multiscale workers share, beside the
// edge-preserving smoother (EdgePreservingSmooth.h, whose named options hold
// each worker's smoother row):
//  - MakeGaussianKernel: the taps of an unnormalised Gaussian and their sum
//    (a TKernel1D; every blur divides by the sum it carries);
//  - SeparableBlur: a separable kernel blur of up to 31 taps with clamped
//    edges, in place or into a new plane, with optional stop points, in
//    single precision or with the accumulation in double;
//  - SigmoidCompress: the detail compressor, in a form that stays finite for
//    tiny gains;
//  - TonalRangeGain: the degree-5 Bernstein blend of 0, S, M, M, H, 1;
//  - ClampOutput / ClampedRGB: the one output clamp of the multiscale
//    workers, at most 1, then at least 0, NaN taken as 0;
//  - PlaneFits: whether a worker's kept plane matches a container's size.
// The preview picture of an RGB container (clamp, Round(v x 255), bytes
// blue, green, red) is MakeDeconvolutionPreview of the deconvolution worker.
//
// Every helper is a plain function: no state between calls, nothing posted
// except the smoother's per-pass progress. Several blurs and smoothers may
// run at once on shared read-only inputs.
#include "core/PixelTypes.h"
#include "platform/Rounding.h"
#include "tools/multiscale/EdgePreservingSmooth.h"

#include <functional>
#include <memory>

class TDataContainer;

// How a blur accumulates (and how a kernel's sum is formed).
enum class TBlurArithmetic {
    // Tap products and sums in single precision, in tap order.
    Single,
    // Products and sums in double with the accumulator stored as single after
    // every tap; the kernel sum in double, its reciprocal in double, both
    // stored as single (the super contrast form).
    Double,
};

// A one-dimensional kernel: an odd number of taps, the centre tap at
// Taps.size() / 2, and the sum the blur divides by.
struct TKernel1D
{
    T1DMatrix Taps;
    float Sum = 0.0f;
    int Count() const { return static_cast<int>(Taps.size()); }
};

// The plane exists, holds its pixels and is Width x Height: a worker's kept
// planes against the container a pass is asked to run over.
bool PlaneFits(const std::unique_ptr<TDataContainer> &Plane, int Width, int Height);

// The largest kernel a blur takes.
inline constexpr int kMaxBlurTaps = 31;

// k_i = exp(-(i - n div 2)^2 / (2 s^2)) for i = 0 .. n - 1 (the square of the
// offset in integers, the rest in double, stored as single); Sum is the sum
// of the stored taps, in single or (Double) in double rounded once. Not
// normalised. Taps <= 0 gives an empty kernel.
TKernel1D MakeGaussianKernel(int Taps, float Width, TBlurArithmetic SumArithmetic = TBlurArithmetic::Single);

enum class TBlurResult {
    Done,
    Stopped, // the stop test said so: the output holds partial work
    Failed,  // refused (see SeparableBlur) or out of memory; output undefined
};

struct TBlurOptions
{
    TBlurArithmetic Arithmetic = TBlurArithmetic::Single;
    // Polled after every row of the row pass and after every block of
    // columns of the column pass (the columns are walked in blocks so that
    // memory is read along rows); true returns at once.
    std::function<bool()> Stop;
};

// Target := X blurred along rows into Temp, then along columns into Target,
// each pass divided by Sum (its reciprocal formed once); samples beyond an
// edge repeat the edge sample, so a constant plane stays constant. Target may
// be X; Temp must differ from both. Fails (nothing guaranteed in Target) when
// a plane is missing, the sizes differ, the tap count is even, below 1 or
// above 31, or Sum is not above 0 (a zero or negative sum would turn every
// value into an infinity or NaN).
TBlurResult SeparableBlur(const TDataContainer &X, TDataContainer &Target, TDataContainer &Temp, const float *Taps,
                          int Count, float Sum, const TBlurOptions &Options = {});
// In place: Plane is replaced by its blur (a stop may leave it unchanged or
// partly blurred). The temporary plane is made and freed here.
TBlurResult SeparableBlur(TDataContainer &Plane, const TKernel1D &Kernel, const TBlurOptions &Options = {});
// The blur of Plane as a new plane owned by the caller (partly filled after
// a stop); null when the blur failed. Result, when given, says which.
std::unique_ptr<TDataContainer> SeparableBlurred(const TDataContainer &Plane, const TKernel1D &Kernel,
                                                 const TBlurOptions &Options = {}, TBlurResult *Result = nullptr);

// How the compressor's product is formed.
enum class TSigmoidArithmetic {
    // g x in single precision, the rest in double (multiscale contrast).
    SingleProduct,
    // Everything in double (super contrast).
    Double,
};

// (1 / (1 + e^(-g x)) - 0.5) x 0.5 / (1 / (1 + e^(-0.5 g)) - 0.5), computed as
// 0.5 tanh(g x / 2) / tanh(g / 4): the same function (sigma(t) - 1/2 =
// tanh(t / 2) / 2), but finite for every g != 0 where the literal form
// divides 0 by 0 below g of about 3e-16. Odd in x, 0.5 at x = 0.5, tends to
// x as g tends to 0; g = 0 gives that limit, x. Stored as single.
float SigmoidCompress(float x, float g, TSigmoidArithmetic Arithmetic = TSigmoidArithmetic::SingleProduct);

// 5 (1-L)^4 L S + 10 (1-L)^3 L^2 M + 10 (1-L)^2 L^3 M + 5 (1-L) L^4 H + L^5,
// the terms added left to right: 0 at L = 0, 1 at L = 1 whatever S, M, H (the
// L^5 term carries no range factor). Single: every product and sum in single
// (multiscale contrast); Double: in double, rounded once (super contrast).
enum class TGainArithmetic { Single, Double };
float TonalRangeGain(float L, float S, float M, float H, TGainArithmetic Arithmetic = TGainArithmetic::Single);

// The multiscale workers' output clamp: at most 1, then at least 0, with NaN
// taken as 0 (the literal order "at most 1, then at least 0" lets NaN
// through).
inline float ClampOutput(float v) { return oi::clamp01(v); }
inline TRGB96Pixel ClampedRGB(const TRGB96Pixel &p)
{
    return TRGB96Pixel{ClampOutput(p.Red), ClampOutput(p.Green), ClampOutput(p.Blue)};
}
