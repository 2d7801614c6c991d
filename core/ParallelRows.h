#pragma once
// Whole-plane loops spread over the default thread pool: rows of an image or
// a container, and plain copies and fills of large blocks. One core cannot
// saturate the memory bus, and a 24-megapixel float plane is 96 MB.
// Each row or chunk is handled by exactly one task, so the results are those
// of the sequential loop.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <cstddef>
#include <cstring>

namespace oi {

// body(y) for every y in [begin, end).
template <typename F>
void parallelRows(int begin, int end, F &&body)
{
    if (end <= begin)
        return;
    tbb::parallel_for(tbb::blocked_range<int>(begin, end, 4), [&](const tbb::blocked_range<int> &r) {
        for (int y = r.begin(); y != r.end(); ++y)
            body(y);
    });
}

constexpr size_t kParallelChunkBytes = size_t(1) << 20;

// fn(offset, count) over [0, bytes) in chunks of kParallelChunkBytes.
template <typename F>
void parallelChunks(size_t bytes, F &&fn)
{
    const size_t chunks = (bytes + kParallelChunkBytes - 1) / kParallelChunkBytes;
    if (chunks <= 1) {
        fn(size_t(0), bytes);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks), [&](const tbb::blocked_range<size_t> &r) {
        const size_t begin = r.begin() * kParallelChunkBytes;
        fn(begin, std::min(bytes, r.end() * kParallelChunkBytes) - begin);
    });
}

inline void parallelZero(void *p, size_t bytes)
{
    parallelChunks(bytes, [p](size_t offset, size_t count) { std::memset(static_cast<char *>(p) + offset, 0, count); });
}

// dst and src must not overlap.
inline void parallelCopy(void *dst, const void *src, size_t bytes)
{
    parallelChunks(bytes, [dst, src](size_t offset, size_t count) {
        std::memcpy(static_cast<char *>(dst) + offset, static_cast<const char *>(src) + offset, count);
    });
}

} // namespace oi
