#include "platform/ZeroAlloc.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace oi {

namespace {
std::atomic<bool> g_failForTests{false};
// Large blocks come straight from the kernel: already zero, page aligned, and
// untouched pages cost nothing until used.
constexpr size_t kMmapThreshold = 256 * 1024;
constexpr size_t kHugePageThreshold = 8 * 1024 * 1024;
}

bool checkedSize(int64_t w, int64_t h, int64_t elemSize, size_t *bytes, int64_t limit)
{
    if (w <= 0 || h <= 0 || elemSize <= 0)
        return false;
    // Two steps: three factors near 2^63 would overflow even 128 bits.
    __int128 total = static_cast<__int128>(w) * h;
    if (total >= limit)
        return false;
    total *= elemSize;
    if (total >= limit)
        return false;
    if (bytes)
        *bytes = static_cast<size_t>(total);
    return true;
}

void *allocZeroed(size_t bytes)
{
    if (bytes == 0 || g_failForTests.load())
        return nullptr;
    if (bytes >= kMmapThreshold) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        // Planes of several megabytes: huge pages where the system allows
        // them cut the page faults of first use and the TLB misses of the
        // transforms' column passes (a hint; refused, nothing changes).
        if (bytes >= kHugePageThreshold)
            madvise(p, bytes, MADV_HUGEPAGE);
        return p;
    }
    void *p = nullptr;
    if (posix_memalign(&p, 64, bytes) != 0)
        return nullptr;
    std::memset(p, 0, bytes);
    return p;
}

void freeZeroed(void *p, size_t bytes)
{
    if (!p)
        return;
    if (bytes >= kMmapThreshold)
        munmap(p, bytes);
    else
        std::free(p);
}

void setAllocFailureForTests(bool fail) { g_failForTests.store(fail); }

} // namespace oi
