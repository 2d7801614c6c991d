/*
 * Smooths a plane by solving one small linear system per column and then per row, for a number of
 * passes. The two entry points copy the input into a work plane, choose which plane supplies the
 * weights and call smoothPlane, which takes its l values from EdgePreservingLambdas. For each line
 * solveLine builds the matrix from coupling and passes it to SolveTridiagonal. Passes run strictly
 * one after another, and so do the columns and rows of a pass; only lines of the same direction
 * run in parallel.
 */
#include "tools/multiscale/EdgePreservingSmooth.h"
#include "core/DataContainer.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <atomic>
#include <cmath>
#include <cstring>

EdgePreservingOptions EdgePreservingOptions::CameraShake()
{
    // The member initialisers are this form, so changing a default in the struct changes the
    // camera-shake smoothing too.
    return EdgePreservingOptions{};
}

EdgePreservingOptions EdgePreservingOptions::Guided(double eps, bool rescaleFirstLambda, bool clampColumns,
                                                    TSmootherArithmetic arithmetic)
{
    EdgePreservingOptions o;
    o.guide = Guide::Fixed;
    o.eps = eps;
    o.rescaleFirstLambda = rescaleFirstLambda;
    o.clampColumns = clampColumns;
    o.arithmetic = arithmetic;
    return o;
}

EdgePreservingOptions EdgePreservingOptions::MultiscaleContrast()
{
    EdgePreservingOptions o = Guided(1e-5, false, true, TSmootherArithmetic::Mixed);
    o.passDone = [](int, int) { oi::BroadcastMessage(oi::WM_MS_CONTRAST_PROGRESS, 8, -1); };
    return o;
}

namespace {

// "Round((t + 1) / T x 100)" after pass t, added to nothing: LParam -1 as the
// tone-mapping and super-contrast dialogs read it.
void postProcessProgress(int pass, int passes)
{
    // Three passes report 33, 67 and 100.
    const double percent = passes > 0 ? (pass + 1) / static_cast<double>(passes) * 100.0 : 100.0;
    oi::BroadcastMessage(oi::WM_MS_PROCESS_PROGRESS, oi::roundHalfEven32(percent), -1);
}

} // namespace

EdgePreservingOptions EdgePreservingOptions::MultiscaleToneMapping()
{
    EdgePreservingOptions o = Guided(1e-4, true, false, TSmootherArithmetic::Double);
    o.passDone = postProcessProgress;
    return o;
}

EdgePreservingOptions EdgePreservingOptions::SuperContrast()
{
    EdgePreservingOptions o = Guided(1e-4, false, false, TSmootherArithmetic::Double);
    o.passDone = postProcessProgress;
    return o;
}

// The forward loop removes the sub-diagonal, leaving the reduced super-diagonal in C and the
// reduced right side in D; the backward loop then substitutes from the last value up. With B = {2,
// 2}, A[1] = C[0] = -1 and D = {1, 1}, the forward loop gives C[0] = -0.5, D[0] = 0.5 and D[1] =
// 1.5 / 1.5 = 1, and the backward loop D[0] = 0.5 + 0.5 = 1.
void SolveTridiagonal(T1DMatrix &D, const T1DMatrix &A, const T1DMatrix &B, T1DMatrix &C, int N,
                      TSmootherArithmetic Arithmetic)
{
    if (N <= 0)
        return;
    if (Arithmetic == TSmootherArithmetic::Mixed) {
        C[0] = C[0] / B[0];
        D[0] = D[0] / B[0];
        for (int i = 1; i < N; ++i) {
            // C[i - 1] and D[i - 1] are already reduced here, so this loop has to run upwards.
            const float diff = B[i] - A[i] * C[i - 1];
            const float m = static_cast<float>(1.0 / static_cast<double>(diff));
            C[i] = C[i] * m;
            D[i] = (D[i] - A[i] * D[i - 1]) * m;
        }
        for (int i = N - 2; i >= 0; --i)
            D[i] = D[i] - C[i] * D[i + 1];
    } else {
        C[0] = static_cast<float>(static_cast<double>(C[0]) / B[0]);
        D[0] = static_cast<float>(static_cast<double>(D[0]) / B[0]);
        for (int i = 1; i < N; ++i) {
            const double m = 1.0 / (static_cast<double>(B[i]) - static_cast<double>(A[i]) * C[i - 1]);
            C[i] = static_cast<float>(C[i] * m);
            D[i] = static_cast<float>((static_cast<double>(D[i]) - static_cast<double>(A[i]) * D[i - 1]) * m);
        }
        for (int i = N - 2; i >= 0; --i)
            D[i] = static_cast<float>(static_cast<double>(D[i]) - static_cast<double>(C[i]) * D[i + 1]);
    }
}

// An Attenuation below 1 makes l grow from pass to pass: 1.5 with 0.25 and no rescaling gives 1.5,
// 6, 24. No passes give an empty list, and the plane then comes back unsmoothed but as a success.
std::vector<float> EdgePreservingLambdas(float Lambda, int Passes, float Attenuation,
                                         const EdgePreservingOptions &Options)
{
    std::vector<float> out;
    if (Passes <= 0)
        return out;
    float l = Lambda;
    if (Options.rescaleFirstLambda) {
        // Chosen so that the passes together smooth about as much as one pass
        // with Lambda would (for an attenuation of 0.75 ... 0.25).
        const double p4 = std::pow(4.0, Passes - 1);
        // For Lambda 5.12 and three passes p4 is 16, so l starts at 5.12 x 24 / 63, about 1.95; an
        // Attenuation of 0.5 then gives about 3.9 and 7.8.
        l = static_cast<float>(static_cast<double>(Lambda) * 1.5 * p4 / (p4 * 4.0 - 1.0));
    }
    for (int t = 0; t < Passes; ++t) {
        out.push_back(l);
        l = l / Attenuation;
    }
    return out;
}

namespace {

// The work vectors of one line direction.
struct LineWork
{
    // a, b and c are the sub-diagonal, diagonal and super-diagonal; cc is the copy of c that the
    // solver overwrites, and d goes in as the right side and comes out as the solution.
    T1DMatrix a, b, c, cc, d;
    explicit LineWork(int n) : a(n), b(n), c(n), cc(n), d(n) {}
    void clear()
    {
        // solveLine never writes a[0] or c[n - 1], yet reads both for b; they must be 0 because
        // the ends of a line have no outer neighbour.
        std::fill(a.begin(), a.end(), 0.0f);
        std::fill(b.begin(), b.end(), 0.0f);
        std::fill(c.begin(), c.end(), 0.0f);
        std::fill(cc.begin(), cc.end(), 0.0f);
        std::fill(d.begin(), d.end(), 0.0f);
    }
};

// The coupling a between a value and its predecessor in the guide: negative,
// 1 / (-l (|g1 - g0| / sigma)^1.2 - eps).
inline float coupling(float g1, float g0, float l, float sigma, double eps, TSmootherArithmetic arith)
{
    if (arith == TSmootherArithmetic::Mixed) {
        const float e = g1 - g0;
        const float s = e * e;
        const double w = std::pow(std::sqrt(static_cast<double>(s)) / static_cast<double>(sigma), 1.2);
        // Equal guide values make w 0 and the result -1 / eps, or -100000 for eps 1e-5; a
        // difference of exactly sigma makes w 1, so l = 1.5 gives about -0.67.
        const float den = static_cast<float>(-static_cast<double>(l) * w - eps);
        return 1.0f / den;
    }
    const double e = static_cast<double>(g1) - static_cast<double>(g0);
    const float s = static_cast<float>(e * e);
    const double w = std::pow(std::sqrt(static_cast<double>(s)) / static_cast<double>(sigma), 1.2);
    return static_cast<float>(1.0 / (-static_cast<double>(l) * w - eps));
}

// Builds and solves one line of n values; guide(i) and value(i) read the
// line, store(i, v) writes the solution back.
template <typename GuideAt, typename ValueAt, typename Store>
void solveLine(LineWork &wk, int n, float l, float sigma, const EdgePreservingOptions &o, bool clamp, GuideAt guide,
               ValueAt value, Store store)
{
    wk.clear();
    for (int i = 1; i < n; ++i)
        wk.a[i] = coupling(guide(i), guide(i - 1), l, sigma, o.eps, o.arithmetic);
    // The link between two neighbours is the same seen from either side, so the matrix is
    // symmetric.
    for (int i = 0; i + 1 < n; ++i)
        wk.c[i] = wk.a[i + 1];
    for (int i = 0; i < n; ++i) {
        // a and c are not positive, so b is at least 1 and outweighs both together, which lets the
        // solver do without pivoting. Each row sums to 1 apart from rounding, so a constant line
        // keeps its value: a = c = -0.67 gives b = 2.34.
        wk.b[i] = static_cast<float>(1.0 - (static_cast<double>(wk.a[i]) + static_cast<double>(wk.c[i])));
        wk.cc[i] = wk.c[i];
        const float v = value(i);
        // The elimination carries each right side along the line, so one NaN would spread to its
        // neighbours; the clamp turns it into 0.
        wk.d[i] = clamp ? oi::clampNaNLow(v, 0.0f, 1.0f) : v;
    }
    SolveTridiagonal(wk.d, wk.a, wk.b, wk.cc, n, o.arithmetic);
    for (int i = 0; i < n; ++i)
        store(i, wk.d[i]);
}

// Smooths R (w x h) in place; G is the guide (R itself for a self guide).
// Every line reads and writes only itself (and the guide), so the columns of
// a pass, and then its rows, are solved in parallel blocks; a block of
// kColumnGrain columns or fewer runs in order on one thread, so a stop after
// the n-th column of a narrow plane leaves exactly n columns solved.
constexpr int kColumnGrain = 32;
constexpr int kRowGrain = 16;

void smoothPlane(float *R, const float *G, int w, int h, float sigma, const std::vector<float> &lambdas,
                 const EdgePreservingOptions &o)
{
    const size_t W = static_cast<size_t>(w);
    const int passes = static_cast<int>(lambdas.size());
    // Shared by all column blocks: once one of them is told to stop, the others leave before their
    // next column.
    std::atomic<bool> halted{false};
    for (int t = 0; t < passes; ++t) {
        const float l = lambdas[t];
        tbb::parallel_for(tbb::blocked_range<int>(0, w, kColumnGrain), [&](const tbb::blocked_range<int> &cols) {
            // One set of vectors per block, so that no two threads share one and it is not
            // allocated for every column.
            LineWork col(h);
            for (int x = cols.begin(); x != cols.end(); ++x) {
                if (halted.load(std::memory_order_relaxed))
                    return;
                // With a self guide G and R are the same plane; this works because solveLine has
                // read the whole line before it stores the first value.
                solveLine(
                    col, h, l, sigma, o, o.clampColumns, [&](int i) { return G[x + i * W]; },
                    [&](int i) { return R[x + i * W]; }, [&](int i, float v) { R[x + i * W] = v; });
                // Called from several worker threads at once, so the stop function must allow
                // that.
                if (o.stop && o.stop()) {
                    halted.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        });
        // Leaves before the rows, so a pass stopped among its columns is neither finished nor
        // reported through passDone.
        if (halted.load())
            return;
        tbb::parallel_for(tbb::blocked_range<int>(0, h, kRowGrain), [&](const tbb::blocked_range<int> &rows) {
            LineWork row(w);
            for (int y = rows.begin(); y != rows.end(); ++y) {
                float *line = R + y * W;
                const float *gline = G + y * W;
                // With a self guide the weights here already come from the column-smoothed values.
                solveLine(
                    row, w, l, sigma, o, false, [&](int i) { return gline[i]; }, [&](int i) { return line[i]; },
                    [&](int i, float v) { line[i] = v; });
            }
        });
        if (o.stop && o.stop())
            return;
        if (o.passDone)
            o.passDone(t, passes);
    }
}

} // namespace

bool EdgePreservingSmooth(TDataContainer &Plane, float Sigma, float Lambda, int Passes, float Attenuation,
                          const EdgePreservingOptions &Options)
{
    if (!Plane.ImageDataPtr() || Plane.Width() <= 0 || Plane.Height() <= 0)
        return false;
    TDataContainer R(Plane.Width(), Plane.Height(), false);
    if (!R.ok())
        return false;
    const size_t bytes = static_cast<size_t>(Plane.ElementCount()) * sizeof(float);
    std::memcpy(R.ImageDataPtr(), Plane.ImageDataPtr(), bytes);
    // A self guide points at R and so follows the smoothing. A fixed guide points at Plane, which
    // is not written until the final copy, so its weights stay the same in every pass.
    const float *guide = Options.guide == EdgePreservingOptions::Guide::Self ? R.ImageDataPtr() : Plane.ImageDataPtr();
    smoothPlane(R.ImageDataPtr(), guide, Plane.Width(), Plane.Height(), Sigma,
                EdgePreservingLambdas(Lambda, Passes, Attenuation, Options), Options);
    std::memcpy(Plane.ImageDataPtr(), R.ImageDataPtr(), bytes);
    return true;
}

std::unique_ptr<TDataContainer> EdgePreservingSmoothed(const TDataContainer &Guide, float Sigma, float Lambda,
                                                       int Passes, float Attenuation,
                                                       const EdgePreservingOptions &Options)
{
    // An empty guide gives null as well, just like a failed allocation.
    if (!Guide.ImageDataPtr() || Guide.Width() <= 0 || Guide.Height() <= 0)
        return nullptr;
    auto R = std::make_unique<TDataContainer>(Guide.Width(), Guide.Height(), false);
    if (!R->ok())
        return nullptr;
    std::memcpy(R->ImageDataPtr(), Guide.ImageDataPtr(), static_cast<size_t>(Guide.ElementCount()) * sizeof(float));
    const float *guide = Options.guide == EdgePreservingOptions::Guide::Self ? R->ImageDataPtr() : Guide.ImageDataPtr();
    smoothPlane(R->ImageDataPtr(), guide, Guide.Width(), Guide.Height(), Sigma,
                EdgePreservingLambdas(Lambda, Passes, Attenuation, Options), Options);
    return R;
}
