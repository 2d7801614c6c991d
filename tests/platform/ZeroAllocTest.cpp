#include "platform/ZeroAlloc.h"
#include <gtest/gtest.h>
#include <cstdint>

TEST(ZeroAlloc, CheckedSizes)
{
    struct { int64_t w, h, e; bool ok; size_t bytes; } cases[] = {
        {1, 1, 4, true, 4},
        {6000, 4000, 4, true, 96000000},
        {16384, 32767, 4, true, 2147418112},  // just below 2^31
        {32768, 16384, 4, false, 0},          // exactly 2^31
        {0, 5, 4, false, 0},
        {5, -1, 4, false, 0},
        {5, 5, 0, false, 0},
        {INT64_MAX, INT64_MAX, 4, false, 0},  // would overflow 64 bits
        {100000, 100000, 12, false, 0},
    };
    for (auto c : cases) {
        size_t bytes = 12345;
        EXPECT_EQ(oi::checkedSize(c.w, c.h, c.e, &bytes), c.ok) << c.w << "x" << c.h << "x" << c.e;
        if (c.ok)
            EXPECT_EQ(bytes, c.bytes);
        else
            EXPECT_EQ(bytes, 12345u); // untouched on refusal
    }
    size_t bytes = 0;
    EXPECT_TRUE(oi::checkedSize(100000, 100000, 12, &bytes, INT64_MAX));
    EXPECT_EQ(bytes, size_t(120000000000ULL));
    EXPECT_FALSE(oi::checkedSize(10, 10, 1, &bytes, 100));
    EXPECT_TRUE(oi::checkedSize(10, 10, 1, &bytes, 101));
    EXPECT_TRUE(oi::checkedSize(3, 3, 3, nullptr));
}

TEST(ZeroAlloc, AllocationsAreZeroedAndAligned)
{
    for (size_t n : {size_t(1), size_t(4096), size_t(256 * 1024 - 1), size_t(256 * 1024), size_t(2 << 20) - 1,
                     size_t(2 << 20), size_t(3 << 20) + 12, size_t(8 << 20)}) {
        auto *p = static_cast<uint8_t *>(oi::allocZeroed(n));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        // Blocks that take huge pages start on one, whatever their length.
        if (n >= size_t(2 << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2 << 20), 0u) << n;
        }
        size_t nonZero = 0;
        for (size_t i = 0; i < n; ++i)
            nonZero += p[i] != 0;
        EXPECT_EQ(nonZero, 0u) << n;
        p[0] = 1;
        p[n - 1] = 2;
        oi::freeZeroed(p, n);
    }
    EXPECT_EQ(oi::allocZeroed(0), nullptr);
    oi::freeZeroed(nullptr, 100);
}

TEST(ZeroAlloc, FailureHookMakesEveryAllocationFail)
{
    oi::setAllocFailureForTests(true);
    EXPECT_EQ(oi::allocZeroed(16), nullptr);
    EXPECT_EQ(oi::allocZeroed(1 << 20), nullptr);
    oi::setAllocFailureForTests(false);
    void *p = oi::allocZeroed(16);
    EXPECT_NE(p, nullptr);
    oi::freeZeroed(p, 16);
}

// A working block freed is handed out again, as it was left, for the next
// request of its size; other sizes get blocks of their own.
TEST(ZeroAlloc, ScratchBlocksAreKeptForTheNextRequestOfTheirSize)
{
    for (size_t n : {size_t(300 * 1024), size_t(3 << 20) + 12}) {
        SCOPED_TRACE(n);
        auto *p = static_cast<uint8_t *>(oi::allocScratch(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        p[0] = 7;
        p[n - 1] = 9;
        oi::freeScratch(p, n);
        auto *q = static_cast<uint8_t *>(oi::allocScratch(n));
        ASSERT_EQ(q, p);
        EXPECT_EQ(q[0], 7);
        EXPECT_EQ(q[n - 1], 9);
        // Held: a second block of the size is another one.
        auto *r = static_cast<uint8_t *>(oi::allocScratch(n));
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r, q);
        r[n - 1] = 1;
        oi::freeScratch(r, n);
        oi::freeScratch(q, n);
    }
    // Small blocks and blocks beyond what is kept come and go like any other.
    for (size_t n : {size_t(16), oi::kKeptScratchBytes + 1}) {
        auto *p = static_cast<uint8_t *>(oi::allocScratch(n));
        ASSERT_NE(p, nullptr) << n;
        p[0] = 1;
        p[n - 1] = 2;
        oi::freeScratch(p, n);
    }
    oi::freeScratch(nullptr, 100);
    EXPECT_EQ(oi::allocScratch(0), nullptr);
}

TEST(ZeroAlloc, ScratchFailsUnderTheFailureHook)
{
    const size_t n = size_t(3 << 20);
    oi::freeScratch(oi::allocScratch(n), n); // one kept for the size
    oi::setAllocFailureForTests(true);
    EXPECT_EQ(oi::allocScratch(16), nullptr);
    EXPECT_EQ(oi::allocScratch(n), nullptr);
    oi::setAllocFailureForTests(false);
    void *p = oi::allocScratch(n);
    EXPECT_NE(p, nullptr);
    oi::freeScratch(p, n);
}
