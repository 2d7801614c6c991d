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
#include <utility>

namespace oi {

// body(y) for every y in [begin, end), at least grain rows to a task.
template <typename F>
void parallelRows(int begin, int end, int grain, F &&body)
{
    if (end <= begin)
        return;
    tbb::parallel_for(tbb::blocked_range<int>(begin, end, std::max(grain, 1)), [&](const tbb::blocked_range<int> &r) {
        for (int y = r.begin(); y != r.end(); ++y)
            body(y);
    });
}

// body(y) for every y in [begin, end).
template <typename F>
void parallelRows(int begin, int end, F &&body)
{
    parallelRows(begin, end, 4, std::forward<F>(body));
}

// The least number of elements worth a task of their own: below it, handing
// the work to the pool (waking threads, stealing, joining) costs more than the
// work itself, and a small image would run slower on every core than on one.
constexpr size_t kMinTaskElements = size_t(1) << 17;

// The grain, in rows (or strips) of RowElements elements each, that gives a
// task at least kMinTaskElements and at least Minimum rows. A loop whose
// whole range is below the grain runs on the calling thread alone.
inline int rowGrain(size_t RowElements, int Minimum = 1)
{
    const size_t rows = kMinTaskElements / std::max<size_t>(RowElements, 1);
    return static_cast<int>(std::clamp<size_t>(rows, static_cast<size_t>(std::max(Minimum, 1)), size_t(1) << 30));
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
