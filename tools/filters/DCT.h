#pragma once
// The orthonormal DCT-II of 8 and 16 points and its inverse, in one and two
// dimensions, on fixed blocks (no state, nothing allocated).
//
// C[k][n] = c(k) cos(pi (2n + 1) k / 2N), c(0) = sqrt(1/N), c(k > 0) =
// sqrt(2/N), kept as a table of Singles. Forward X[k] = sum_n x[n] C[k][n],
// inverse x[n] = sum_k X[k] C[k][n]; every sum starts with its first term and
// adds the others in index order in single precision, so the 1-D transforms,
// the 2-D ones and any test's plain matrix product agree bit for bit.
//
// A block is 16 x 16 Singles with a row stride of 16; the 8-point 2-D
// transform uses (and writes) only its top-left 8 x 8 corner. The 2-D
// transform is the 1-D one over each row, then over each column (the rows of
// the transposed block), the result in the second block.
#include <array>

using TDCTVector8 = std::array<float, 8>;
using TDCTVector16 = std::array<float, 16>;
constexpr int kDCTBlockStride = 16;
using TDCTBlock = std::array<float, kDCTBlockStride * kDCTBlockStride>;

// Inverse false: forward transform; true: its inverse.
TDCTVector8 DCT1D8(const TDCTVector8 &Input, bool Inverse);
TDCTVector16 DCT1D16(const TDCTVector16 &Input, bool Inverse);
// Result may not be Block.
void DCT2D8(const TDCTBlock &Block, TDCTBlock &Result, bool Inverse);
void DCT2D16(const TDCTBlock &Block, TDCTBlock &Result, bool Inverse);

// The coefficient tables: C8[k * 8 + n], C16[k * 16 + n].
const std::array<float, 64> &DCTTable8();
const std::array<float, 256> &DCTTable16();
