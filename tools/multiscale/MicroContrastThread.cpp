#include "tools/multiscale/MicroContrastThread.h"
#include "core/BT601.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include "platform/TargetClones.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>

namespace {

// The operator from the nine luminances and the centre pixel.
TRGB96Pixel fromLumas(const float (&L)[9], const TRGB96Pixel &c, float Strength)
{
    const float k = static_cast<float>(Strength / 50.0);
    const float r = static_cast<float>(std::sqrt(2.0));
    const float Y = oi::bt601::luma(c.Red, c.Green, c.Blue);
    const float U = oi::bt601::chromaU(c.Red, c.Green, c.Blue);
    const float V = oi::bt601::chromaV(c.Red, c.Green, c.Blue);
    int sign[9];
    for (int n = 0; n < 9; ++n)
        sign[n] = L[n] > Y ? -1 : (L[n] < Y ? 1 : 0);
    sign[4] = 0;
    // Not a gradient magnitude: the horizontal difference as it is, the
    // vertical one squared and divided by 8.
    const double dv = static_cast<double>(L[7]) - L[1];
    float e = static_cast<float>(std::fabs(static_cast<double>(L[5]) - L[3]) + dv * dv / 8.0);
    if (e > 1.0f)
        e = 1.0f;
    float out = Y;
    for (int n : {0, 1, 2, 3, 5, 6, 7, 8}) {
        const double w = (n == 0 || n == 2 || n == 6 || n == 8) ? r : 1.0;
        out = static_cast<float>(out + (static_cast<double>(Y) - L[n]) * w * k);
    }
    for (int row = 0; row < 3; ++row) {
        for (int n = 3 * row; n < 3 * row + 3; ++n)
            if ((L[n] > out && sign[n] == 1) || (L[n] < out && sign[n] == -1))
                out = static_cast<float>(0.75 * out + 0.25 * L[n]);
        out = static_cast<float>(out * (1.0 - e) + static_cast<double>(Y) * e);
    }
    const TRGB96Pixel o = oi::bt601::toRGB(out, U, V);
    return oi::clamp01(o);
}

} // namespace

namespace {

// The operator on kLanes neighbouring pixels at once: the same steps in the
// same order as fromLumas, each branch a choice between both results, so
// every pixel gets the bits fromLumas gives it. Sixteen lanes are four
// independent chains of AVX2 steps: the rule is one long chain of dependent
// roundings, and one chain alone would leave the core waiting.
#pragma GCC diagnostic ignored "-Wpsabi" // file-local, always inlined
constexpr int kLanes = 8;
using vf = float __attribute__((vector_size(4 * kLanes)));
using vd = double __attribute__((vector_size(8 * kLanes)));
using vl = int64_t __attribute__((vector_size(8 * kLanes)));

[[gnu::always_inline]] inline vd splat(double v)
{
    vd r;
    for (int i = 0; i < kLanes; ++i)
        r[i] = v;
    return r;
}
[[gnu::always_inline]] inline vf splatf(float v)
{
    vf r;
    for (int i = 0; i < kLanes; ++i)
        r[i] = v;
    return r;
}
[[gnu::always_inline]] inline vd wide(const vf &v) { return __builtin_convertvector(v, vd); }
[[gnu::always_inline]] inline vf narrow(const vd &v) { return __builtin_convertvector(v, vf); }

// clamp01 lane by lane: NaN and values below 0 give 0, above 1 give 1.
[[gnu::always_inline]] inline vf clamp01xN(const vf &in)
{
    vf v = in;
    const vf zero = splatf(0.0f), one = splatf(1.0f);
    v = v >= zero ? v : zero;
    return v > one ? one : v;
}

// kGroups x kLanes columns of the row, group g at columns g x kLanes: L[g][n]
// the luminances of the 3 x 3 neighbourhoods (numbered as in fromLumas),
// R, G, B the centres. The groups go step by step side by side, so their
// chains of roundings overlap.
constexpr int kGroups = 2;
[[gnu::always_inline]] inline void fromLumasN(const vf (&L)[kGroups][9], const vf (&R)[kGroups],
                                              const vf (&G)[kGroups], const vf (&B)[kGroups], float Strength,
                                              vf (&Out)[kGroups][3])
{
    const double k = static_cast<float>(Strength / 50.0);
    const double r = static_cast<float>(std::sqrt(2.0));
    const vf one = splatf(1.0f);
    vf Y[kGroups], U[kGroups], V[kGroups], e[kGroups], out[kGroups];
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
        const vd rd = wide(R[g]), gd = wide(G[g]), bd = wide(B[g]);
        Y[g] = narrow(splat(0.299) * rd + splat(0.587) * gd + splat(0.114) * bd);
        U[g] = narrow(splat(-0.147) * rd - splat(0.289) * gd + splat(0.436) * bd);
        V[g] = narrow(splat(0.615) * rd - splat(0.515) * gd - splat(0.1) * bd);
        const vd dv = wide(L[g][7]) - wide(L[g][1]);
        const vd dh = wide(L[g][5]) - wide(L[g][3]);
        const vd adh = (vd)((vl)dh & 0x7fffffffffffffffLL); // fabs
        e[g] = narrow(adh + dv * dv / splat(8.0));
        e[g] = e[g] > one ? one : e[g];
        out[g] = Y[g];
    }
#pragma GCC unroll 9
    for (int n = 0; n < 9; ++n) {
        if (n == 4)
            continue;
        const double w = (n == 0 || n == 2 || n == 6 || n == 8) ? r : 1.0;
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g)
            out[g] = narrow(wide(out[g]) + (wide(Y[g]) - wide(L[g][n])) * splat(w) * splat(k));
    }
#pragma GCC unroll 3
    for (int row = 0; row < 3; ++row) {
#pragma GCC unroll 3
        for (int n = 3 * row; n < 3 * row + 3; ++n) {
            if (n == 4)
                continue; // its sign is 0
#pragma GCC unroll 4
            for (int g = 0; g < kGroups; ++g) {
                // sign 1: below the centre's luminance, -1: above it.
                const vf l = L[g][n];
                const auto pull = ((l > out[g]) & (l < Y[g])) | ((l < out[g]) & (l > Y[g]));
                const vf blended = narrow(splat(0.75) * wide(out[g]) + splat(0.25) * wide(l));
                out[g] = pull ? blended : out[g];
            }
        }
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g) {
            const vd ed = wide(e[g]);
            out[g] = narrow(wide(out[g]) * (splat(1.0) - ed) + wide(Y[g]) * ed);
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < kGroups; ++g) {
        const vd od = wide(out[g]), ud = wide(U[g]), vv = wide(V[g]);
        Out[g][0] = clamp01xN(narrow(od + splat(1.14) * vv));
        Out[g][1] = clamp01xN(narrow(od - splat(0.395) * ud - splat(0.581) * vv));
        Out[g][2] = clamp01xN(narrow(od + splat(2.032) * ud));
    }
}

} // namespace

TRGB96Pixel MicroContrastPixel(const TRGB96Pixel (&N)[9], float Strength)
{
    float L[9];
    for (int n = 0; n < 9; ++n)
        L[n] = oi::bt601::luma(N[n].Red, N[n].Green, N[n].Blue);
    return fromLumas(L, N[4], Strength);
}

namespace {

// Columns per piece of a block: the three luminance rows of a piece stay in
// the first-level cache while the rows of the block go by.
constexpr int kPiece = 512;

// oi::bt601::luma of Count RGB triples, kLanes at a time (the same steps).
[[gnu::always_inline]] inline void lumaRow(const float *Rgb, int Count, float *L)
{
    int i = 0;
    for (; i + kLanes <= Count; i += kLanes, Rgb += 3 * kLanes) {
        vf r, g, b;
        for (int p = 0; p < kLanes; ++p) {
            r[p] = Rgb[3 * p];
            g[p] = Rgb[3 * p + 1];
            b[p] = Rgb[3 * p + 2];
        }
        const vf l = narrow(splat(0.299) * wide(r) + splat(0.587) * wide(g) + splat(0.114) * wide(b));
        std::memcpy(L + i, &l, sizeof l);
    }
    for (; i < Count; ++i, Rgb += 3)
        L[i] = oi::bt601::luma(Rgb[0], Rgb[1], Rgb[2]);
}

// Where the pixels of one output row go: RGB triples, or three planes.
struct TRowOut
{
    float *Rgb = nullptr;
    float *R = nullptr, *G = nullptr, *B = nullptr;
};

// Columns 0..Count-1 of one row of a piece: Lum[j][i] the luminance of the
// pixel at column i - 1 in the rows above, at and below, Centre the row's own
// RGB triples from column 0.
template <bool Interleaved>
[[gnu::always_inline]] inline void pieceRow(const float *const (&Lum)[3], const float *Centre, int Count,
                                            float Strength, const TRowOut &Out)
{
    constexpr int kStep = kGroups * kLanes;
    int i = 0;
    for (; i + kStep <= Count; i += kStep) {
        vf L[kGroups][9], R[kGroups], G[kGroups], B[kGroups];
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g) {
            const int at = i + g * kLanes;
#pragma GCC unroll 3
            for (int j = 0; j < 3; ++j)
#pragma GCC unroll 3
                for (int d = 0; d < 3; ++d)
                    std::memcpy(&L[g][3 * j + d], Lum[j] + at + d, sizeof(vf));
            const float *c = Centre + 3 * static_cast<size_t>(at);
            for (int p = 0; p < kLanes; ++p) {
                R[g][p] = c[3 * p];
                G[g][p] = c[3 * p + 1];
                B[g][p] = c[3 * p + 2];
            }
        }
        vf o[kGroups][3];
        fromLumasN(L, R, G, B, Strength, o);
#pragma GCC unroll 4
        for (int g = 0; g < kGroups; ++g) {
            const int at = i + g * kLanes;
            if constexpr (Interleaved) {
                float *out = Out.Rgb + 3 * static_cast<size_t>(at);
                for (int p = 0; p < kLanes; ++p)
                    for (int ch = 0; ch < 3; ++ch)
                        out[3 * p + ch] = o[g][ch][p];
            } else {
                std::memcpy(Out.R + at, &o[g][0], sizeof(vf));
                std::memcpy(Out.G + at, &o[g][1], sizeof(vf));
                std::memcpy(Out.B + at, &o[g][2], sizeof(vf));
            }
        }
    }
    for (; i < Count; ++i) {
        float L[9];
        for (int j = 0; j < 3; ++j)
            for (int d = 0; d < 3; ++d)
                L[3 * j + d] = Lum[j][i + d];
        const float *c = Centre + 3 * static_cast<size_t>(i);
        const TRGB96Pixel o = fromLumas(L, TRGB96Pixel{c[0], c[1], c[2]}, Strength);
        if constexpr (Interleaved) {
            float *out = Out.Rgb + 3 * static_cast<size_t>(i);
            out[0] = o.Red;
            out[1] = o.Green;
            out[2] = o.Blue;
        } else {
            Out.R[i] = o.Red;
            Out.G[i] = o.Green;
            Out.B[i] = o.Blue;
        }
    }
}

// Built for AVX2 and for the rest, picked when the program loads; both give
// the same bits. Each row's luminance is computed once per piece (the rows
// just above and below the block once more), on the stack. The clones stay
// inside this file behind MicroContrastRows: clang 14 gives a cloned
// function's dispatcher a name of its own, which other files would not find.
OI_TARGET_CLONES("avx2", "default")
void microContrastRows(const TFImage &Image, int y0, int y1, int x0, int x1, float Strength,
                       const oi::inplace::TRowTarget &Target)
{
    if (y1 <= y0 || x1 <= x0)
        return;
    float lum[3][kPiece + 2];
    for (int a = x0; a < x1; a += kPiece) {
        const int b = std::min(x1, a + kPiece), n = b - a;
        // Not a lambda: it would be built for the default target alone.
        for (int y = y0 - 1; y <= y0; ++y)
            lumaRow(Image.GetScanLine(y) + 3 * static_cast<size_t>(a - 1), n + 2, lum[y % 3]);
        for (int y = y0; y < y1; ++y) {
            lumaRow(Image.GetScanLine(y + 1) + 3 * static_cast<size_t>(a - 1), n + 2, lum[(y + 1) % 3]);
            const float *const rows[3] = {lum[(y - 1) % 3], lum[y % 3], lum[(y + 1) % 3]};
            const float *centre = Image.GetScanLine(y) + 3 * static_cast<size_t>(a);
            TRowOut out;
            if ((out.Rgb = Target.Interleaved(y, a)) != nullptr)
                pieceRow<true>(rows, centre, n, Strength, out);
            else if (Target.Planes(y, a, out.R, out.G, out.B))
                pieceRow<false>(rows, centre, n, Strength, out);
        }
    }
}

} // namespace

void MicroContrastRows(const TFImage &Image, int y0, int y1, int x0, int x1, float Strength,
                       const oi::inplace::TRowTarget &Target)
{
    microContrastRows(Image, y0, y1, x0, x1, Strength, Target);
}

void MicroContrastRow(const TFImage &Image, int y, int x0, int x1, float Strength, float *Out)
{
    MicroContrastRows(Image, y, y + 1, x0, x1, Strength, oi::inplace::TRowTarget::rowBuffer(Out, y, x0));
}

TMicroContrastThread::TMicroContrastThread()
    : TInPlaceWorker({"TMicroContrast Thread", "Micro Contrast", oi::WM_MICRO_CONTRAST_DONE, 250, nullptr, true, true})
{
}

TMicroContrastThread::~TMicroContrastThread() { Shutdown(-1); }

void TMicroContrastThread::PrepareRun(oi::inplace::TRunKind) { FStrength = Params().Strength; }

void TMicroContrastThread::ComputeRow(int y, int x0, int x1, float *Out) const
{
    MicroContrastRow(*Image(), y, x0, x1, FStrength, Out);
}

void TMicroContrastThread::ComputeRows(int y0, int y1, int x0, int x1, const oi::inplace::TRowTarget &Target) const
{
    MicroContrastRows(*Image(), y0, y1, x0, x1, FStrength, Target);
}
