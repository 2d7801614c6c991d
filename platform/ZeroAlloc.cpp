#include "platform/ZeroAlloc.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace oi {

namespace {
std::atomic<bool> g_failForTests{false};
std::atomic<uint64_t> g_ceilingForTests{0};
// Large blocks come straight from the kernel: already zero, page aligned, and
// untouched pages cost nothing until used.
constexpr size_t kMmapThreshold = 256 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024;
constexpr size_t kHugePageThreshold = kHugePage;

// The length mapped for a block of the given size: blocks that take huge
// pages are mapped in whole huge pages, so that none of them is split
// between a huge page and small ones at either end.
size_t mappedLength(size_t bytes)
{
    return bytes >= kHugePageThreshold ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
}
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

uint64_t memoryCeilingBytes()
{
    if (const uint64_t forTests = g_ceilingForTests.load())
        return forTests;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Unknown physical memory sets no ceiling of its own.
    uint64_t ceiling = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : UINT64_MAX;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < ceiling)
        ceiling = limit.rlim_cur;
    return ceiling;
}

void setMemoryCeilingForTests(uint64_t bytes) { g_ceilingForTests = bytes; }

bool imageFitsMemory(int64_t w, int64_t h)
{
    if (w <= 0 || h <= 0)
        return false;
    const __int128 pixels = static_cast<__int128>(w) * h;
    const __int128 displayRow = (static_cast<__int128>(w) * 3 + 3) / 4 * 4;
    const __int128 need = pixels * 12 + 2 * displayRow * h;
    return need <= static_cast<__int128>(memoryCeilingBytes());
}

void *allocZeroed(size_t bytes)
{
    if (bytes == 0 || g_failForTests.load())
        return nullptr;
    if (bytes >= kHugePageThreshold) {
        // Planes of a few megabytes and more: huge pages where the system
        // allows them cut the page faults of first use (one per 2 MB instead
        // of one per 4 KB, each thread faulting its own without a shared
        // page-table lock) and the TLB misses of the transforms' column
        // passes (a hint; refused, nothing changes). The kernel aligns only
        // some mappings to huge pages: map one huge page more and drop the
        // unaligned ends.
        const size_t length = mappedLength(bytes);
        void *raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
        if (aligned > start)
            munmap(raw, aligned - start);
        if (const size_t tail = start + length + kHugePage - (aligned + length))
            munmap(reinterpret_cast<void *>(aligned + length), tail);
        void *p = reinterpret_cast<void *>(aligned);
        madvise(p, length, MADV_HUGEPAGE);
        return p;
    }
    if (bytes >= kMmapThreshold) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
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
        munmap(p, mappedLength(bytes));
    else
        std::free(p);
}

namespace {

// The scratch block freed last and its mapped length (0: none kept).
std::mutex g_spareLock;
void *g_spare = nullptr;
size_t g_spareLength = 0;

} // namespace

void *allocScratch(size_t bytes)
{
    if (bytes == 0 || g_failForTests.load())
        return nullptr;
    if (bytes >= kMmapThreshold) {
        const std::lock_guard<std::mutex> lock(g_spareLock);
        if (g_spare && g_spareLength == mappedLength(bytes)) {
            void *p = g_spare;
            g_spare = nullptr;
            g_spareLength = 0;
            return p;
        }
    }
    return allocZeroed(bytes);
}

void freeScratch(void *p, size_t bytes)
{
    if (!p)
        return;
    const size_t length = mappedLength(bytes);
    if (bytes < kMmapThreshold || length > kKeptScratchBytes) {
        freeZeroed(p, bytes);
        return;
    }
    void *old = nullptr;
    size_t oldLength = 0;
    {
        const std::lock_guard<std::mutex> lock(g_spareLock);
        old = g_spare;
        oldLength = g_spareLength;
        g_spare = p;
        g_spareLength = length;
    }
    if (old)
        munmap(old, oldLength);
}

void setAllocFailureForTests(bool fail) { g_failForTests.store(fail); }
bool allocFailureForTests() { return g_failForTests.load(); }

} // namespace oi
