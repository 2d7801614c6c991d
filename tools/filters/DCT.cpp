#include "tools/filters/DCT.h"
#include "platform/TargetClones.h"

#include <cmath>
#include <cstring>

namespace {

// C[k][n] and its transpose CT[n][k], built once in double and stored as Single.
template <int N> struct Tables
{
    std::array<float, N * N> C{};
    std::array<float, N * N> CT{};
    Tables()
    {
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < N; ++k)
            for (int n = 0; n < N; ++n) {
                const double ck = k == 0 ? std::sqrt(1.0 / N) : std::sqrt(2.0 / N);
                const float c = static_cast<float>(ck * std::cos(pi * (2 * n + 1) * k / (2.0 * N)));
                C[k * N + n] = c;
                CT[n * N + k] = c;
            }
    }
};

template <int N> const Tables<N> &tables()
{
    static const Tables<N> t;
    return t;
}

// W(i, j) is the weight of input i in output j: C[j][i] forward, C[i][j]
// inverse. Row i of the returned table holds W(i, 0..N-1).
template <int N> const float *weights(bool Inverse)
{
    return Inverse ? tables<N>().C.data() : tables<N>().CT.data();
}

// N Singles side by side; each operation acts element by element with the
// same IEEE operation as on one Single.
// (Spelled out per size: an alias template with a dependent vector size is
// not a vector type.)
typedef float Lanes8 __attribute__((vector_size(8 * sizeof(float))));
typedef float Lanes16 __attribute__((vector_size(16 * sizeof(float))));
template <int N> struct LanesOf;
template <> struct LanesOf<8> { using type = Lanes8; };
template <> struct LanesOf<16> { using type = Lanes16; };
template <int N> using Lanes = typename LanesOf<N>::type;
static_assert(sizeof(Lanes<8>) == 8 * sizeof(float) && sizeof(Lanes<16>) == 16 * sizeof(float));

// By reference, not by value: a vector in a register as an argument or a
// result would depend on which instruction set a caller was built for.
template <int N> [[gnu::always_inline]] inline void load(Lanes<N> &v, const float *p)
{
    std::memcpy(&v, p, sizeof v);
}

template <int N> [[gnu::always_inline]] inline void store(float *p, const Lanes<N> &v)
{
    std::memcpy(p, &v, sizeof v);
}

// The 2-D transform of the top-left N x N corner. The row pass sums each
// output over the row's inputs in index order; the column pass sums each
// output over the column's inputs in index order: the same operations, in the
// same order, as the 1-D transform on the rows, a transpose, the 1-D
// transform on the rows again and a transpose back. Both passes work on whole
// rows of N lanes at once; each element's sum keeps its order.
template <int N> [[gnu::always_inline]] inline void transform2D(const float *In, float *Out, bool Inverse)
{
    const float *W = weights<N>(Inverse);
    Lanes<N> rows[N];
#pragma GCC unroll 16
    for (int r = 0; r < N; ++r) {
        const float *x = In + r * kDCTBlockStride;
        Lanes<N> w;
        load<N>(w, W);
        Lanes<N> acc = x[0] * w;
#pragma GCC unroll 16
        for (int i = 1; i < N; ++i) {
            load<N>(w, W + i * N);
            acc = acc + x[i] * w;
        }
        rows[r] = acc;
    }
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) {
        Lanes<N> acc = rows[0] * W[k];
#pragma GCC unroll 16
        for (int r = 1; r < N; ++r)
            acc = acc + rows[r] * W[r * N + k];
        store<N>(Out + k * kDCTBlockStride, acc);
    }
}

} // namespace

const std::array<float, 64> &DCTTable8()
{
    return tables<8>().C;
}

const std::array<float, 256> &DCTTable16()
{
    return tables<16>().C;
}

TDCTVector8 DCT1D8(const TDCTVector8 &x, bool Inverse)
{
    const float *W = weights<8>(Inverse);
    TDCTVector8 y;
    for (int j = 0; j < 8; ++j)
        y[j] = x[0] * W[j] + x[1] * W[8 + j] + x[2] * W[16 + j] + x[3] * W[24 + j] + x[4] * W[32 + j] +
               x[5] * W[40 + j] + x[6] * W[48 + j] + x[7] * W[56 + j];
    return y;
}

TDCTVector16 DCT1D16(const TDCTVector16 &x, bool Inverse)
{
    const float *W = weights<16>(Inverse);
    TDCTVector16 y;
    for (int j = 0; j < 16; ++j) {
        float s = x[0] * W[j];
        for (int i = 1; i < 16; ++i)
            s = s + x[i] * W[i * 16 + j];
        y[j] = s;
    }
    return y;
}

namespace {

// Each 2-D transform is built for processors with AVX-512, with AVX2 and for
// the rest, and picked when the program loads: wider registers do the same
// multiplications and additions in the same order (no fused multiply-add), so
// all give the same bits. The clones stay inside this file behind plain
// functions: clang 14 gives a cloned function's dispatcher a name of its own,
// which calls from other files would not find.
OI_TARGET_CLONES("avx512f", "avx2", "default")
void dct2D8(const TDCTBlock &Block, TDCTBlock &Result, bool Inverse)
{
    transform2D<8>(Block.data(), Result.data(), Inverse);
}

OI_TARGET_CLONES("avx512f", "avx2", "default")
void dct2D16(const TDCTBlock &Block, TDCTBlock &Result, bool Inverse)
{
    transform2D<16>(Block.data(), Result.data(), Inverse);
}

} // namespace

void DCT2D8(const TDCTBlock &Block, TDCTBlock &Result, bool Inverse) { dct2D8(Block, Result, Inverse); }

void DCT2D16(const TDCTBlock &Block, TDCTBlock &Result, bool Inverse) { dct2D16(Block, Result, Inverse); }
