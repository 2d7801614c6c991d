// The edge-preserving smoother against direct solves written here in double
// precision: the tridiagonal solver against Gaussian elimination on the full
// matrix, and whole passes on short lines against (I + Lw) u = d.
#include "tools/multiscale/EdgePreservingSmooth.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/DataContainer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Vec = std::vector<double>;

// Gaussian elimination with partial pivoting on the full n x n matrix.
Vec denseSolve(std::vector<Vec> M, Vec rhs)
{
    const int n = static_cast<int>(rhs.size());
    for (int k = 0; k < n; ++k) {
        // Takes the row with the largest entry in column k as pivot, which keeps the factors f at
        // most 1 in size and so limits rounding growth. Both arguments are copies, so the swaps
        // don't reach the caller.
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(M[i][k]) > std::fabs(M[p][k]))
                p = i;
        std::swap(M[k], M[p]);
        std::swap(rhs[k], rhs[p]);
        for (int i = k + 1; i < n; ++i) {
            // The pivot can't be zero for the matrices built in these tests: in each row the
            // diagonal exceeds the sum of the other entries' sizes, so the matrix is regular. A
            // singular matrix would divide by zero here.
            const double f = M[i][k] / M[k][k];
            // A tridiagonal matrix has mostly zeros below the pivot. Skipping them avoids most of
            // the cubic work, which matters for n = 500.
            if (f == 0.0)
                continue;
            for (int j = k; j < n; ++j)
                M[i][j] -= f * M[k][j];
            rhs[i] -= f * rhs[k];
        }
    }
    Vec x(n);
    // Back substitution from the last row up: x[j] for j > i must be known before x[i] can be
    // found.
    for (int i = n - 1; i >= 0; --i) {
        double s = rhs[i];
        for (int j = i + 1; j < n; ++j)
            s -= M[i][j] * x[j];
        x[i] = s / M[i][i];
    }
    return x;
}

// One line smoothed as the smoother defines it: (I + Lw) u = d with the
// coupling 1 / (l (|g1 - g0| / sigma)^1.2 + eps) between neighbours.
Vec lineSolve(const Vec &guide, const Vec &d, double l, double sigma, double eps)
{
    const int n = static_cast<int>(d.size());
    std::vector<Vec> M(n, Vec(n, 0.0));
    for (int i = 0; i < n; ++i)
        M[i][i] = 1.0;
    for (int i = 1; i < n; ++i) {
        // The coupling is strong where the guide is flat and weak across a jump. Equal neighbours
        // give 1 / eps, or 1e5 for eps 1e-5; a jump of exactly sigma with l = 2 gives about 0.5.
        const double w = 1.0 / (l * std::pow(std::fabs(guide[i] - guide[i - 1]) / sigma, 1.2) + eps);
        // Each coupling goes on both diagonals and comes off both mirrored entries, so every row
        // still sums to 1. A constant line therefore solves to itself, and the result stays within
        // the range of d. With n = 1 the loop doesn't run and u equals d.
        M[i][i] += w;
        M[i - 1][i - 1] += w;
        M[i][i - 1] -= w;
        M[i - 1][i] -= w;
    }
    return denseSolve(M, d);
}

// The plane must hold at least v.size() values. The callers use planes one pixel wide or high, so
// the list index is also the position along the line.
void fillPlane(TDataContainer &p, const std::vector<float> &v)
{
    for (size_t i = 0; i < v.size(); ++i)
        p.ImageDataPtr()[i] = v[i];
}

} // namespace

TEST(EdgePreservingSmooth, SolveTridiagonalMatchesDenseSolve)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (TSmootherArithmetic arith : {TSmootherArithmetic::Mixed, TSmootherArithmetic::Double})
        for (int n : {1, 2, 17, 500}) {
            T1DMatrix a(n), b(n), c(n), d(n);
            std::vector<Vec> M(n, Vec(n, 0.0));
            Vec rhs(n);
            for (int i = 0; i < n; ++i) {
                // The first row has no left neighbour and the last no right one, so a[0] and c[n -
                // 1] are zero. For n = 1 both are, and the system is just b x = d.
                a[i] = i > 0 ? static_cast<float>(u(rng)) : 0.0f;
                c[i] = i + 1 < n ? static_cast<float>(u(rng)) : 0.0f;
                // Keeps the diagonal at least about 0.5 above the sum of its neighbours' sizes, so
                // elimination without pivoting stays stable too. For example a = 0.3 and c = -0.4
                // give b of 1.2 or more.
                b[i] = static_cast<float>(std::fabs(a[i]) + std::fabs(c[i]) + 0.5 + std::fabs(u(rng)));
                d[i] = static_cast<float>(u(rng));
                // Taken from d after rounding to float, as are the matrix entries below, so both
                // solvers get the same system and the difference is the solver's own error.
                rhs[i] = d[i];
                M[i][i] = b[i];
                if (i > 0)
                    M[i][i - 1] = a[i];
                if (i + 1 < n)
                    M[i][i + 1] = c[i];
            }
            const Vec x = denseSolve(M, rhs);
            T1DMatrix cc = c;
            // d goes in as the right side and comes back as the solution, which is why the
            // reference uses its own copy in rhs.
            SolveTridiagonal(d, a, b, cc, n, arith);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(d[i], x[i], 1e-5) << "n " << n << " i " << i;
        }
}

TEST(EdgePreservingSmooth, LambdaSequences)
{
    struct Case { float lambda; float att; EdgePreservingOptions opt; float l[3]; };
    // With rescaling the first value is lambda x 1.5 x 16 / 63 for three passes: 2 gives 0.7619
    // and 5.12 gives 1.9505. Without it the first is lambda itself. Each later value is the one
    // before divided by the attenuation, so 1.5 with 0.25 runs 1.5, 6, 24.
    const Case cases[] = {
        {2.0f, 0.75f, EdgePreservingOptions::CameraShake(), {0.7619048f, 1.0158731f, 1.3544974f}},
        {5.12f, 0.5f, EdgePreservingOptions::Guided(1e-4, true, false, TSmootherArithmetic::Double),
         {1.9504762f, 3.9009523f, 7.8019047f}},
        {1.5f, 0.25f, EdgePreservingOptions::Guided(1e-5, false, true, TSmootherArithmetic::Mixed), {1.5f, 6.0f, 24.0f}},
    };
    for (const Case &c : cases) {
        const std::vector<float> l = EdgePreservingLambdas(c.lambda, 3, c.att, c.opt);
        ASSERT_EQ(l.size(), 3u);
        // The tolerance is relative, close to the rounding of a float, so it is equally strict for
        // 0.76 and 24.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(l[i], c.l[i], 2e-7 * c.l[i]) << i;
    }
}

// Two passes over a 1 x 5 plane: the row systems are 1 x 1, so each pass is
// one column solve. The self guide takes pass 2's weights from pass 1's
// result, the fixed guide from the input.
TEST(EdgePreservingSmooth, ColumnPassesMatchDirectSolve)
{
    // Two nearly flat pairs with jumps between them: 0.02 is a fifth of sigma and 0.48 nearly five
    // times it, so strong and weak couplings both occur. The values lie within 0..1, so clamping
    // plays no part and the direct solve can leave it out.
    const std::vector<float> in = {0.1f, 0.12f, 0.6f, 0.62f, 0.3f};
    const float sigma = 0.1f, lambda = 2.0f, att = 0.75f;
    for (bool self : {true, false}) {
        EdgePreservingOptions o = self ? EdgePreservingOptions::CameraShake()
                                       : EdgePreservingOptions::Guided(1e-5, true, true, TSmootherArithmetic::Mixed);
        // The lambdas come from the library function, so this test judges the solves;
        // LambdaSequences judges the numbers.
        const std::vector<float> l = EdgePreservingLambdas(lambda, 2, att, o);
        Vec d(in.begin(), in.end());
        const Vec guide0 = d;
        Vec u1 = lineSolve(guide0, d, l[0], sigma, 1e-5);
        // Pass 1 uses the input as guide in both modes, so a mix-up of the two can show up no
        // earlier than here.
        Vec u2 = lineSolve(self ? u1 : guide0, u1, l[1], sigma, 1e-5);

        TDataContainer p(1, 5);
        fillPlane(p, in);
        ASSERT_TRUE(EdgePreservingSmooth(p, sigma, lambda, 2, att, o));
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(p.GetPixel(0, i), u2[i], 2e-5) << (self ? "self " : "fixed ") << i;
    }
    // The two guides really differ on this line.
    TDataContainer a(1, 5), b(1, 5);
    fillPlane(a, in);
    fillPlane(b, in);
    EdgePreservingSmooth(a, sigma, lambda, 2, att, EdgePreservingOptions::CameraShake());
    EdgePreservingSmooth(b, sigma, lambda, 2, att,
                         EdgePreservingOptions::Guided(1e-5, true, true, TSmootherArithmetic::Mixed));
    double diff = 0;
    for (int i = 0; i < 5; ++i)
        diff += std::fabs(a.GetPixel(0, i) - b.GetPixel(0, i));
    // Five pixels each off by the 2e-5 allowed above add up to 1e-4. A smaller gap would mean the
    // comparisons above could hardly tell the guides apart.
    EXPECT_GT(diff, 1e-4);
}

// The flat couplings reach -1 / eps (1e4 to 1e5) against a diagonal of
// 2 / eps + 1: with the work vectors stored in single precision the
// elimination leaves rounding of a few 1e-3 after three passes, in both forms.
TEST(EdgePreservingSmooth, ConstantPlaneUnchanged)
{
    for (TSmootherArithmetic arith : {TSmootherArithmetic::Mixed, TSmootherArithmetic::Double}) {
        const float tol = 5e-3f;
        // Unequal sides would show up a mix-up of width and height.
        TDataContainer p(23, 17);
        for (int i = 0; i < 23 * 17; ++i)
            p.ImageDataPtr()[i] = 0.375f;
        EdgePreservingOptions o = EdgePreservingOptions::CameraShake();
        // The named settings bring their own arithmetic; overriding it runs the same smoothing in
        // both forms.
        o.arithmetic = arith;
        ASSERT_TRUE(EdgePreservingSmooth(p, 0.1f, 2.0f, 3, 0.75f, o));
        for (int i = 0; i < 23 * 17; ++i)
            ASSERT_NEAR(p.ImageDataPtr()[i], 0.375f, tol) << i;
        // The in-place form was checked above; this one returns a new plane, with the other guide
        // and the larger eps.
        auto q = EdgePreservingSmoothed(p, 0.3f, 5.12f, 3, 0.5f,
                                        EdgePreservingOptions::Guided(1e-4, true, false, arith));
        ASSERT_TRUE(q);
        for (int i = 0; i < 23 * 17; ++i)
            ASSERT_NEAR(q->ImageDataPtr()[i], 0.375f, tol) << i;
    }
}

// Height 1: each column is the single equation 1 x u = d, so the column pass
// only limits the values to 0..1. Stopping right after it shows that alone;
// the full pass then smooths the clamped row.
TEST(EdgePreservingSmooth, HeightOneColumnPassOnlyClamps)
{
    const std::vector<float> in = {-0.5f, 0.2f, 1.7f, 0.4f, 0.41f, 2.0f, 0.9f};
    const int w = static_cast<int>(in.size());
    std::vector<float> clamped = in;
    for (float &v : clamped)
        v = std::min(1.0f, std::max(0.0f, v));

    TDataContainer p(w, 1);
    fillPlane(p, in);
    EdgePreservingOptions o = EdgePreservingOptions::CameraShake();
    int columns = 0;
    // Called once per finished column, so the count reaches w after the last column and before the
    // row pass. Being stopped is not a failure: the call still returns true.
    o.stop = [&] { return ++columns >= w; };
    ASSERT_TRUE(EdgePreservingSmooth(p, 0.1f, 2.0f, 1, 0.75f, o));
    // Exact equality is fair here, because dividing by 1 adds no rounding.
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(p.GetPixel(x, 0), clamped[x]) << x;

    TDataContainer q(w, 1);
    fillPlane(q, in);
    // Passing no options has to mean the CameraShake settings, as the expected values below are
    // worked out from those.
    ASSERT_TRUE(EdgePreservingSmooth(q, 0.1f, 2.0f, 1, 0.75f));
    const float l = EdgePreservingLambdas(2.0f, 1, 0.75f, EdgePreservingOptions::CameraShake())[0];
    const Vec c(clamped.begin(), clamped.end());
    // The clamped row is both guide and right side, since the self guide is read after the column
    // pass. Using the raw input would give wrong weights at -0.5, 1.7 and 2.0.
    const Vec u = lineSolve(c, c, l, 0.1, 1e-5);
    for (int x = 0; x < w; ++x)
        EXPECT_NEAR(q.GetPixel(x, 0), u[x], 2e-5) << x;
}

TEST(EdgePreservingSmooth, StepSurvivesNoiseFlattens)
{
    const int w = 64, h = 48;
    TDataContainer p(w, h);
    std::mt19937 rng(3);
    std::vector<float> noise(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float n = (rng() & 1) ? 0.01f : -0.01f;
            noise[x + y * w] = n;
            // Noise neighbours differ by 0 or 0.02, at most a fifth of sigma, while the step is
            // about five sigma. With the first lambda of 0.76 a 0.02 difference couples with about
            // 9 and the step with about 0.19, so noise is averaged away and the step holds.
            p.SetPixel(x, y, (x < w / 2 ? 0.25f : 0.75f) + n);
        }
    ASSERT_TRUE(EdgePreservingSmooth(p, 0.1f, 2.0f, 3, 0.75f));
    // Statistics away from the step and the border.
    auto stats = [&](int x0, int x1, double &mean, double &rms) {
        double s = 0, s2 = 0;
        int n = 0;
        for (int y = 4; y < h - 4; ++y)
            for (int x = x0; x < x1; ++x) {
                s += p.GetPixel(x, y);
                ++n;
            }
        // The mean must be complete before the second loop, which measures the spread about it. A
        // small shift of the whole level therefore counts in the check on mr - ml, not in rms.
        mean = s / n;
        for (int y = 4; y < h - 4; ++y)
            for (int x = x0; x < x1; ++x)
                s2 += (p.GetPixel(x, y) - mean) * (p.GetPixel(x, y) - mean);
        rms = std::sqrt(s2 / n);
    };
    double ml, rl, mr, rr;
    stats(4, w / 2 - 4, ml, rl);
    stats(w / 2 + 4, w - 4, mr, rr);
    EXPECT_LT(std::fabs((mr - ml) - 0.5), 0.02);
    // The noise is exactly 0.01 from its level everywhere, so its rms starts near 0.01 and has to
    // fall at least fivefold, below 0.002.
    EXPECT_LT(rl, 0.01 / 5);
    EXPECT_LT(rr, 0.01 / 5);
    // The step itself stays sharp: the columns beside it keep their levels.
    for (int y = 4; y < h - 4; ++y) {
        EXPECT_NEAR(p.GetPixel(w / 2 - 1, y), 0.25f, 0.02f);
        EXPECT_NEAR(p.GetPixel(w / 2, y), 0.75f, 0.02f);
    }
}

// A stop after column 3 of the first pass: columns 0..2 are solved, the rest
// still holds the input, and the new plane is returned with that work.
TEST(EdgePreservingSmooth, StopAfterColumnReturnsPartialPlane)
{
    const int w = 6, h = 5;
    TDataContainer g(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.SetPixel(x, y, 0.1f * ((x * 7 + y * 3) % 5) + (y > 2 ? 0.3f : 0.0f));
    EdgePreservingOptions o = EdgePreservingOptions::Guided(1e-5, false, true, TSmootherArithmetic::Mixed);
    int columns = 0, passes = 0;
    // True on the third call alone, so a smoother that ignored it and went on would fail the
    // checks below.
    o.stop = [&] { return ++columns == 3; };
    o.passDone = [&](int, int) { ++passes; };
    auto r = EdgePreservingSmoothed(g, 0.05f, 1.5f, 3, 0.25f, o);
    ASSERT_TRUE(r);
    // A pass cut short must not be reported as done.
    EXPECT_EQ(passes, 0);
    for (int x = 0; x < w; ++x) {
        Vec col(h);
        for (int y = 0; y < h; ++y)
            col[y] = g.GetPixel(x, y);
        // These settings don't rescale, so the first pass uses lambda 1.5 as given.
        const Vec u = x < 3 ? lineSolve(col, col, 1.5, 0.05, 1e-5) : col;
        for (int y = 0; y < h; ++y)
            EXPECT_NEAR(r->GetPixel(x, y), u[y], 2e-5) << x << "," << y;
    }
    // Without a stop every pass reports once.
    o.stop = nullptr;
    std::vector<int> seen;
    // Packs both arguments into one number: passes 0, 1 and 2 of 3 become 3, 13 and 23, which
    // checks the order and the zero-based count together.
    o.passDone = [&](int t, int T) { seen.push_back(t * 10 + T); };
    ASSERT_TRUE(EdgePreservingSmoothed(g, 0.05f, 1.5f, 3, 0.25f, o));
    EXPECT_EQ(seen, (std::vector<int>{3, 13, 23}));
}

// ---------------------------------------------------------------- the multiscale tools' named rows

TEST(MultiscaleSmootherRows, NamedRowsCarryTheirSettings)
{
    struct Row { EdgePreservingOptions o; double eps; bool rescale, clamp; TSmootherArithmetic a; };
    const Row rows[] = {
        {EdgePreservingOptions::MultiscaleContrast(), 1e-5, false, true, TSmootherArithmetic::Mixed},
        {EdgePreservingOptions::MultiscaleToneMapping(), 1e-4, true, false, TSmootherArithmetic::Double},
        {EdgePreservingOptions::SuperContrast(), 1e-4, false, false, TSmootherArithmetic::Double},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.o.guide, EdgePreservingOptions::Guide::Fixed);
        EXPECT_EQ(r.o.eps, r.eps);
        EXPECT_EQ(r.o.rescaleFirstLambda, r.rescale);
        EXPECT_EQ(r.o.clampColumns, r.clamp);
        EXPECT_EQ(r.o.arithmetic, r.a);
        // The named rows arrive with a progress callback already set and no stop. Tests that want
        // no progress messages have to clear passDone themselves.
        EXPECT_TRUE(r.o.passDone);
        EXPECT_FALSE(r.o.stop);
    }
    using namespace smoother_rows;
    const std::vector<float> tm = EdgePreservingLambdas(kToneMappingLambda, kToneMappingPasses,
                                                        kToneMappingAttenuation,
                                                        EdgePreservingOptions::MultiscaleToneMapping());
    ASSERT_EQ(tm.size(), 3u);
    EXPECT_NEAR(tm[0], 5.12 * 1.5 * 16 / 63, 1e-5);
    // The attenuation of 0.5 doubles lambda at each pass, so the third is four times the first:
    // 1.95 becomes 7.80.
    EXPECT_NEAR(tm[2], 4 * 5.12 * 1.5 * 16 / 63, 1e-4);
}

TEST(MultiscaleSmootherRows, PassProgressMessages)
{
    // The recorder has to exist before the smoothing starts, or the messages would have nowhere to
    // arrive.
    oitest::MessageRecorder rec;
    TDataContainer g(4, 3);
    ASSERT_TRUE(EdgePreservingSmoothed(g, 0.05f, 1.5f, 3, 0.25f, EdgePreservingOptions::MultiscaleContrast()));
    ASSERT_TRUE(EdgePreservingSmoothed(g, 0.3f, 5.12f, 3, 0.5f, EdgePreservingOptions::MultiscaleToneMapping()));
    // Waits for three messages from each of the two calls; they may come in after the smoother has
    // returned.
    ASSERT_TRUE(oitest::waitUntil([&] { return rec.received.size() >= 6; }));
    using M = oitest::ReceivedMessage;
    // The contrast row sends the same value, 8, after each pass, while the tone mapping row sends
    // the rounded percentage done: 1/3, 2/3 and 3/3 give 33, 67 and 100.
    const std::vector<M> contrast(3, M{oi::WM_MS_CONTRAST_PROGRESS, 8, -1});
    EXPECT_EQ(rec.of(oi::WM_MS_CONTRAST_PROGRESS), contrast);
    const std::vector<M> process = {M{oi::WM_MS_PROCESS_PROGRESS, 33, -1}, M{oi::WM_MS_PROCESS_PROGRESS, 67, -1},
                                    M{oi::WM_MS_PROCESS_PROGRESS, 100, -1}};
    EXPECT_EQ(rec.of(oi::WM_MS_PROCESS_PROGRESS), process);
}

// A column of n values in a plane one pixel wide: each pass solves the column
// (its right side clamped to 0..1) and the rows of one value keep it, so
// three passes are three direct solves with lambda 1.5, 6 and 24.
TEST(MultiscaleSmootherRows, ContrastRowMatchesDirectSolvesOnShortLines)
{
    std::mt19937 rng(11);
    // Reaches a little beyond 0..1 so that the clamp has something to do.
    std::uniform_real_distribution<double> u(-0.1, 1.1);
    for (int n : {2, 5, 9}) {
        for (float sigma : smoother_rows::kMultiscaleContrastSigmas) {
            Vec g(n);
            // Rounded to float first, so the direct solve starts from the very values the plane
            // stores.
            for (double &v : g)
                v = static_cast<float>(u(rng));
            TDataContainer plane(1, n);
            for (int i = 0; i < n; ++i)
                plane.SetPixel(0, i, static_cast<float>(g[i]));
            EdgePreservingOptions o = EdgePreservingOptions::MultiscaleContrast();
            o.passDone = nullptr;
            auto r = EdgePreservingSmoothed(plane, sigma, 1.5f, 3, 0.25f, o);
            ASSERT_TRUE(r);
            Vec d = g;
            for (double l : {1.5, 6.0, 24.0}) {
                // Only the right side is clamped; the guide g keeps its values outside 0..1, and
                // the weights come from those. After the first solve d already lies within the
                // limits, so later rounds change nothing but rounding.
                for (double &v : d)
                    v = std::clamp(v, 0.0, 1.0);
                // The guide stays g in all three passes. Passing d instead would describe the self
                // guide.
                d = lineSolve(g, d, l, sigma, 1e-5);
            }
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(r->GetPixel(0, i), d[i], 5e-5) << "n " << n << " sigma " << sigma << " i " << i;
        }
    }
}

TEST(MultiscaleSmootherRows, ContrastRowKeepsAStepAndDropsNoise)
{
    const int w = 64, h = 48;
    TDataContainer p(w, h);
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.SetPixel(x, y, (x < w / 2 ? 0.25f : 0.75f) + ((rng() & 1) ? 0.01f : -0.01f));
    EdgePreservingOptions o = EdgePreservingOptions::MultiscaleContrast();
    o.passDone = nullptr;
    auto r = EdgePreservingSmoothed(p, 0.05f, 1.5f, 3, 0.25f, o);
    ASSERT_TRUE(r);
    double rms = 0;
    int n = 0;
    for (int y = 4; y < h - 4; ++y)
        for (int x = 4; x < w - 4; ++x) {
            // Leaves out columns 28 to 35 around the step, where some blending is allowed; the two
            // columns next to it are checked on their own below.
            if (x >= w / 2 - 4 && x < w / 2 + 4)
                continue;
            // Measured against the ideal level, not the mean as in StepSurvivesNoiseFlattens, so a
            // drift of a whole side counts as error too. The limit is a quarter of the starting
            // 0.01, or 0.0025.
            const double level = x < w / 2 ? 0.25 : 0.75;
            rms += (r->GetPixel(x, y) - level) * (r->GetPixel(x, y) - level);
            ++n;
        }
    EXPECT_LT(std::sqrt(rms / n), 0.01 / 4) << "the noise drops";
    for (int y = 4; y < h - 4; ++y) {
        EXPECT_NEAR(r->GetPixel(w / 2 - 1, y), 0.25f, 0.02f) << "the step survives";
        EXPECT_NEAR(r->GetPixel(w / 2, y), 0.75f, 0.02f);
    }
}

