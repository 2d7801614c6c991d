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

// Test hook: makes every allocZeroed fail while set.
void setAllocFailureForTests(bool fail);
// Whether that hook is set, for allocations made by other means (the
// image's own bitmaps) that must fail alike.
bool allocFailureForTests();

} // namespace oi
