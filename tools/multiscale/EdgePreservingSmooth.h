#pragma once
// The edge-preserving smoother: a weighted-least-squares filter solved
// separably. Every pass solves one tridiagonal system (I + Lw) u = d per
// column and then one per row, where Lw is the path-graph Laplacian with the
// coupling 1 / (l (|difference| / Sigma)^1.2 + eps) between neighbours:
// nearly 1 / eps on flat stretches, small across a step of a few Sigma, so
// smoothing stops at edges. l starts at the first-pass value and is divided
// by Attenuation after every pass.
//
// One implementation serves every caller; the callers differ only in the
// options below:
//  - the camera-shake estimation smooths in place, takes its weights from the
//    plane as it evolves, clamps the column right sides, rescales l, eps 1e-5,
//    mixed single/double arithmetic (EdgePreservingOptions::CameraShake());
//  - the multiscale tools smooth into a new plane with weights from a fixed
//    guide (EdgePreservingOptions::Guided(...)), with their own eps, l rule,
//    clamp and arithmetic, stop points and per-pass progress.
#include <functional>
#include <memory>
#include <vector>

class TDataContainer;

// The smoother's work vectors and the solver's arguments.
using T1DMatrix = std::vector<float>;

enum class TSmootherArithmetic {
    // Differences, right sides and solution in single precision; the
    // coupling denominator -l w - eps and b = 1 - (a + c) in double, stored
    // as single, the coupling's reciprocal in single; the solver's
    // reciprocal m in double, stored as single.
    Mixed,
    // Every intermediate in double, every stored value single.
    Double,
};

struct EdgePreservingOptions
{
    // Self: the weights of a line come from the plane being smoothed, as the
    // previous pass (or the column pass before a row pass) left it.
    // Fixed: the weights come from the input plane, which stays unchanged.
    enum class Guide { Self, Fixed };
    Guide guide = Guide::Self;
    // Added to l w in the coupling's denominator; keeps flat lines finite.
    double eps = 0.00001;
    // First-pass l: Lambda itself, or Lambda x 1.5 x 4^(T-1) / (4^T - 1).
    bool rescaleFirstLambda = true;
    // Limit the right sides of the column pass to 0..1 (never the row pass).
    bool clampColumns = true;
    TSmootherArithmetic arithmetic = TSmootherArithmetic::Mixed;
    // Polled after every column of the column pass and after every row
    // pass; true returns the work done so far.
    std::function<bool()> stop;
    // After every completed pass: pass index 0..T-1 and T.
    std::function<void(int pass, int passes)> passDone;

    // The camera-shake estimation's form.
    static EdgePreservingOptions CameraShake();
    // A fixed-guide form (the multiscale tools).
    static EdgePreservingOptions Guided(double eps, bool rescaleFirstLambda, bool clampColumns,
                                        TSmootherArithmetic arithmetic);

    // The multiscale tools' rows, each with its own per-pass progress
    // message (the caller adds its stop test):
    //  - multiscale contrast: sigma 0.05, 0.15 or 0.3, lambda 1.5, 3 passes,
    //    attenuation 0.25; eps 1e-5, the first pass takes lambda itself,
    //    column right sides clamped to 0..1, Mixed arithmetic; after every
    //    pass WM_MS_CONTRAST_PROGRESS (8, -1): "add 8 to the bar";
    static EdgePreservingOptions MultiscaleContrast();
    //  - multiscale tone mapping: sigma 0.3, lambda 5.12, 3 passes,
    //    attenuation 0.5; eps 1e-4, the first pass rescaled
    //    (lambda x 1.5 x 4^(T-1) / (4^T - 1)), no clamp, Double arithmetic;
    //    after pass t WM_MS_PROCESS_PROGRESS (Round((t + 1) / T x 100), -1);
    static EdgePreservingOptions MultiscaleToneMapping();
    //  - super contrast: sigma (detail size - 50) / 200 + 0.3, lambda 1.5,
    //    3 passes, attenuation 0.25; eps 1e-4, the first pass takes lambda
    //    itself, no clamp, Double arithmetic; progress as tone mapping.
    static EdgePreservingOptions SuperContrast();
};

// The fixed settings of the rows above (sigma is the caller's).
namespace smoother_rows {
inline constexpr float kMultiscaleContrastLambda = 1.5f;
inline constexpr int kMultiscaleContrastPasses = 3;
inline constexpr float kMultiscaleContrastAttenuation = 0.25f;
inline constexpr float kMultiscaleContrastSigmas[3] = {0.05f, 0.15f, 0.3f};
inline constexpr float kToneMappingSigma = 0.3f;
inline constexpr float kToneMappingLambda = 5.12f;
inline constexpr int kToneMappingPasses = 3;
inline constexpr float kToneMappingAttenuation = 0.5f;
inline constexpr float kSuperContrastLambda = 1.5f;
inline constexpr int kSuperContrastPasses = 3;
inline constexpr float kSuperContrastAttenuation = 0.25f;
} // namespace smoother_rows

// Solves the N x N tridiagonal system with sub-diagonal A (A[0] not read),
// diagonal B and super-diagonal C (C[N-1] without effect) for the right side
// D, which receives the solution. C is overwritten: pass a copy. Thomas
// algorithm without pivoting (the smoother's systems are diagonally dominant).
void SolveTridiagonal(T1DMatrix &D, const T1DMatrix &A, const T1DMatrix &B, T1DMatrix &C, int N,
                      TSmootherArithmetic Arithmetic = TSmootherArithmetic::Mixed);

// The l of every pass, in order (Passes values).
std::vector<float> EdgePreservingLambdas(float Lambda, int Passes, float Attenuation,
                                         const EdgePreservingOptions &Options);

// Smooths Plane (plane 1) in place. With a Fixed guide the weights come from
// the plane as it was on entry. False when the work plane could not be
// allocated (the plane is then unchanged). A stop leaves the partial result
// in Plane and returns true.
bool EdgePreservingSmooth(TDataContainer &Plane, float Sigma, float Lambda, int Passes, float Attenuation,
                          const EdgePreservingOptions &Options = EdgePreservingOptions::CameraShake());

// The smoothed plane as a new plane owned by the caller; Guide is not
// changed. Null when memory runs out.
std::unique_ptr<TDataContainer> EdgePreservingSmoothed(const TDataContainer &Guide, float Sigma, float Lambda,
                                                       int Passes, float Attenuation,
                                                       const EdgePreservingOptions &Options);
