#pragma once
// Zero-filled memory for pixel planes that reports failure instead of
// throwing, so the "could not allocate" paths of the containers stay real.
#include <cstddef>
#include <cstdint>

namespace oi {

// Largest single plane we allocate (one float plane stays below 2^31 bytes).
constexpr int64_t kMaxPlaneBytes = (int64_t(1) << 31) - 1;

// w x h x elemSize in 64-bit arithmetic. False when a factor is not positive
// or the product reaches limit bytes; otherwise *bytes holds it.
bool checkedSize(int64_t w, int64_t h, int64_t elemSize, size_t *bytes, int64_t limit = kMaxPlaneBytes);

// Zero-filled, 64-byte aligned; nullptr on failure (never throws).
void *allocZeroed(size_t bytes);
// Frees what allocZeroed returned; bytes must be the size asked for.
void freeZeroed(void *p, size_t bytes);

// Memory for a working copy that is written before it is read: its contents
// are whatever they are, and the block freed last (up to kKeptScratchBytes)
// is kept and handed out again for a request of its mapped size, so a run
// that repeats on an image of the same size pays neither the page faults nor
// the kernel's zeroing of fresh pages. 64-byte aligned; nullptr on failure
// (never throws); fails like allocZeroed under the test hook.
constexpr size_t kKeptScratchBytes = size_t(64) << 20;
void *allocScratch(size_t bytes);
// Frees what allocScratch or allocZeroed returned (bytes as asked for),
// keeping it for the next request of allocScratch when it is small enough.
void freeScratch(void *p, size_t bytes);

// The most memory one image may hope to take on this machine: the physical
// memory, lowered to the address-space limit when one is set (RLIMIT_AS).
uint64_t memoryCeilingBytes();
// Whether an opened image of w x h can be held: its float pixels (12 bytes a
// pixel) and its two 24-bit display bitmaps (rows padded to 4 bytes) within
// memoryCeilingBytes(). Checked before any pixel is decoded, so a small file
// declaring a huge image takes nothing. Never refuses what fits: a 6000 x 4000
// photo needs about 0.4 GB, a 20000 x 20000 picture about 7 GB.
bool imageFitsMemory(int64_t w, int64_t h);
// Test hook: a ceiling of its own; 0 restores the machine's.
void setMemoryCeilingForTests(uint64_t bytes);

// Test hook: makes every allocZeroed fail while set.
void setAllocFailureForTests(bool fail);
// Whether that hook is set, for allocations made by other means (the
// image's own bitmaps) that must fail alike.
bool allocFailureForTests();

} // namespace oi
