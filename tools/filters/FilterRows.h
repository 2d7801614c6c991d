#pragma once
// The top-down row pointers of an image, taken once when a filter is
// prepared, so that a tap costs an index instead of a row look-up; and the
// rows around a block of output rows padded once, so that a window tap is a
// plain offset without a clamp.
#include "core/FImage.h"

#include <tbb/enumerable_thread_specific.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace oi::filters {

inline std::vector<const float *> imageRows(const TFImage &Image)
{
    std::vector<const float *> rows(static_cast<size_t>(std::max(0, Image.Height())));
    for (int y = 0; y < Image.Height(); ++y)
        rows[static_cast<size_t>(y)] = Image.GetScanLine(y);
    return rows;
}

// What the values of each image row hold that a plain comparison or sum does
// not settle (NaN, -0, the infinities), worked out the first time a block
// needs the row and kept for the prepared filter, so that rows shared by
// neighbouring blocks are looked at once. Read and written by the pool
// threads at once: a row worked out twice gets the same answer.
class TRowKinds
{
public:
    static constexpr uint8_t kNaNOrNegativeZero = 1, kNonFinite = 2;

    TRowKinds() = default;
    TRowKinds(const std::vector<const float *> &Rows, int Width)
        : m_rows(Rows.data()), m_width(Width), m_kind(std::make_unique<std::atomic<uint8_t>[]>(Rows.size()))
    {
        for (size_t i = 0; i < Rows.size(); ++i)
            m_kind[i].store(0, std::memory_order_relaxed);
    }
    // The kind of image row y (over the whole row).
    uint8_t Of(int y) const
    {
        std::atomic<uint8_t> &k = m_kind[static_cast<size_t>(y)];
        uint8_t v = k.load(std::memory_order_relaxed);
        if (!(v & kKnown)) {
            v = static_cast<uint8_t>(kKnown | kindOf(m_rows[y], 3 * m_width));
            k.store(v, std::memory_order_relaxed);
        }
        return static_cast<uint8_t>(v & ~kKnown);
    }

private:
    static constexpr uint8_t kKnown = 0x80;
    // The bits of 4 Singles at a time in four registers, tested without a
    // branch, in the widths every x86-64 processor has (wider vectors here
    // are split by the compiler and spilled to the stack). Signed lanes: the
    // magnitudes fit them, and SSE2 compares signed words only.
    typedef int32_t Words4 __attribute__((vector_size(4 * sizeof(int32_t))));
    static uint8_t kindOf(const float *v, int n)
    {
        Words4 nanOrNegZero{}, nonFinite{};
        const Words4 infinity = Words4{} + 0x7f800000, negativeZero = Words4{} + INT32_MIN;
        const Words4 magnitudeBits = Words4{} + 0x7fffffff;
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            Words4 b[4];
            std::memcpy(b, v + i, sizeof b);
            for (int k = 0; k < 4; ++k) {
                const Words4 magnitude = b[k] & magnitudeBits;
                nanOrNegZero |= (magnitude > infinity) | (b[k] == negativeZero);
                nonFinite |= magnitude >= infinity;
            }
        }
        int32_t a = 0, f = 0;
        for (int k = 0; k < 4; ++k) {
            a |= nanOrNegZero[k];
            f |= nonFinite[k];
        }
        for (; i < n; ++i) {
            int32_t b;
            std::memcpy(&b, v + i, sizeof b);
            const int32_t magnitude = b & 0x7fffffff;
            a |= magnitude > 0x7f800000 || b == INT32_MIN;
            f |= magnitude >= 0x7f800000;
        }
        return static_cast<uint8_t>((a ? kNaNOrNegativeZero : 0) | (f ? kNonFinite : 0));
    }

    const float *const *m_rows = nullptr; // the filter's row pointers (their storage moves with them)
    int m_width = 0;
    std::unique_ptr<std::atomic<uint8_t>[]> m_kind;
};

// Image rows y0 - Half .. y1 - 1 + Half over the columns x0 - Half ..
// x1 - 1 + Half, RGB triples as in the image, rows and columns beyond the
// edges repeating the edge pixels (each image row is copied once). Filled by
// one thread and kept for its next block (its memory grows, never shrinks).
class TPaddedRows
{
public:
    void Fill(const std::vector<const float *> &Rows, int Width, int y0, int y1, int x0, int x1, int Half,
              const TRowKinds &Kinds)
    {
        const int height = static_cast<int>(Rows.size());
        m_first = std::max(0, y0 - Half);
        const int last = std::min(height - 1, y1 - 1 + Half);
        m_half = Half;
        m_stride = 3 * static_cast<size_t>(x1 - x0 + 2 * Half);
        const int count = last - m_first + 1;
        m_data.resize(m_stride * static_cast<size_t>(count));
        m_kind.resize(static_cast<size_t>(count));
        const int c0 = std::max(0, x0 - Half), c1 = std::min(Width - 1, x1 - 1 + Half);
        for (int r = 0; r < count; ++r) {
            const float *src = Rows[static_cast<size_t>(m_first + r)];
            float *dst = m_data.data() + m_stride * static_cast<size_t>(r);
            int at = 0;
            for (int x = x0 - Half; x < c0; ++x, at += 3)
                std::memcpy(dst + at, src, 3 * sizeof(float));
            std::memcpy(dst + at, src + 3 * static_cast<size_t>(c0), 3 * sizeof(float) * static_cast<size_t>(c1 - c0 + 1));
            at += 3 * (c1 - c0 + 1);
            for (int x = c1 + 1; x <= x1 - 1 + Half; ++x, at += 3)
                std::memcpy(dst + at, src + 3 * static_cast<size_t>(Width - 1), 3 * sizeof(float));
            // The whole row's kind: a block that sees less of the row may
            // take a slower path than it needs, never a wrong one.
            m_kind[static_cast<size_t>(r)] = Kinds.Of(m_first + r);
        }
    }
    // The padded row of image row y (clamped into the image): element 0 is
    // the red of column x0 - Half.
    const float *Row(int y) const
    {
        const int r = std::clamp(y - m_first, 0, static_cast<int>(m_kind.size()) - 1);
        return m_data.data() + m_stride * static_cast<size_t>(r);
    }
    // The padded rows held, from the top one (image row First()).
    int Count() const { return static_cast<int>(m_kind.size()); }
    int First() const { return m_first; }
    size_t Stride() const { return m_stride; }
    // The rows y - Half .. y + Half hold a NaN or a negative zero (values
    // whose order a plain comparison does not settle).
    bool WindowHasNaNOrNegativeZero(int y) const { return windowKind(y) & TRowKinds::kNaNOrNegativeZero; }
    // ... hold an infinity or a NaN.
    bool WindowHasNonFinite(int y) const { return windowKind(y) & TRowKinds::kNonFinite; }

private:
    uint32_t windowKind(int y) const
    {
        const int last = static_cast<int>(m_kind.size()) - 1;
        const int a = std::clamp(y - m_half - m_first, 0, last), b = std::clamp(y + m_half - m_first, 0, last);
        uint32_t k = 0;
        for (int r = a; r <= b; ++r)
            k |= m_kind[static_cast<size_t>(r)];
        return k;
    }

    std::vector<float> m_data;
    std::vector<uint8_t> m_kind;
    size_t m_stride = 0;
    int m_first = 0, m_half = 0;
};

// What a filter's block routine works in, one per pool thread for the life
// of the prepared filter (so a run allocates nothing per block, and the
// memory goes with the filter): the padded rows, an output row, and the
// padded rows in double precision for a filter that sums in it.
struct TRowScratch
{
    TPaddedRows Pad;
    std::vector<float> Out;
    std::vector<double> Wide;
};
using TRowScratchPerThread = tbb::enumerable_thread_specific<TRowScratch>;

} // namespace oi::filters
