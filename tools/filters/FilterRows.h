#pragma once
// The top-down row pointers of an image, taken once when a filter is
// prepared, so that a tap costs an index instead of a row look-up; and the
// rows around a block of output rows padded once, so that a window tap is a
// plain offset without a clamp.
#include "core/FImage.h"

#include <tbb/enumerable_thread_specific.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace oi::filters {

inline std::vector<const float *> imageRows(const TFImage &Image)
{
    std::vector<const float *> rows(static_cast<size_t>(std::max(0, Image.Height())));
    for (int y = 0; y < Image.Height(); ++y)
        rows[static_cast<size_t>(y)] = Image.GetScanLine(y);
    return rows;
}

// Image rows y0 - Half .. y1 - 1 + Half over the columns x0 - Half ..
// x1 - 1 + Half, RGB triples as in the image, rows and columns beyond the
// edges repeating the edge pixels (each image row is copied once). Filled by
// one thread and kept for its next block (its memory grows, never shrinks).
class TPaddedRows
{
public:
    void Fill(const std::vector<const float *> &Rows, int Width, int y0, int y1, int x0, int x1, int Half)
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
            m_kind[static_cast<size_t>(r)] = kindOf(src + 3 * static_cast<size_t>(c0), 3 * (c1 - c0 + 1));
        }
    }
    // The padded row of image row y (clamped into the image): element 0 is
    // the red of column x0 - Half.
    const float *Row(int y) const
    {
        const int r = std::clamp(y - m_first, 0, static_cast<int>(m_kind.size()) - 1);
        return m_data.data() + m_stride * static_cast<size_t>(r);
    }
    // The rows y - Half .. y + Half hold a NaN or a negative zero (values
    // whose order a plain comparison does not settle).
    bool WindowHasNaNOrNegativeZero(int y) const { return windowKind(y) & kNaNOrNegativeZero; }
    // ... hold an infinity or a NaN.
    bool WindowHasNonFinite(int y) const { return windowKind(y) & kNonFinite; }

private:
    static constexpr uint32_t kNaNOrNegativeZero = 1, kNonFinite = 2;
    // The bits of 16 Singles at a time, tested without a branch.
    typedef uint32_t Words16 __attribute__((vector_size(16 * sizeof(uint32_t))));
    static uint8_t kindOf(const float *v, int n)
    {
        Words16 nanOrNegZero{}, nonFinite{};
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            Words16 b;
            std::memcpy(&b, v + i, sizeof b);
            const Words16 magnitude = b & 0x7fffffffu;
            nanOrNegZero |= (Words16)(magnitude > 0x7f800000u) | (Words16)(b == 0x80000000u);
            nonFinite |= (Words16)(magnitude >= 0x7f800000u);
        }
        uint32_t a = 0, f = 0;
        for (int k = 0; k < 16; ++k) {
            a |= nanOrNegZero[k];
            f |= nonFinite[k];
        }
        for (; i < n; ++i) {
            uint32_t b;
            std::memcpy(&b, v + i, sizeof b);
            const uint32_t magnitude = b & 0x7fffffffu;
            a |= magnitude > 0x7f800000u || b == 0x80000000u;
            f |= magnitude >= 0x7f800000u;
        }
        return static_cast<uint8_t>((a ? kNaNOrNegativeZero : 0) | (f ? kNonFinite : 0));
    }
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
// memory goes with the filter): the padded rows and an output row.
struct TRowScratch
{
    TPaddedRows Pad;
    std::vector<float> Out;
};
using TRowScratchPerThread = tbb::enumerable_thread_specific<TRowScratch>;

} // namespace oi::filters
