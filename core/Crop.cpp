#include "core/Crop.h"
#include "core/PadBorders.h"
#include <algorithm>
#include <cstdint>

namespace {

// The FFT's radices with dedicated butterflies, smallest first.
constexpr int kRadices[6] = {2, 3, 4, 5, 8, 10};

// Seed rows and columns copied from the opposite edge. One for every source
// of at least 1 x 1, so the bands always start inside the padded plane.
constexpr int kSeed = 1;

int64_t countSmallFactors(int64_t n)
{
    int64_t count = n == 1 ? 1 : 0;
    int i = 5;
    while (n > 1 && i >= 0) {
        if (n % kRadices[i] == 0) {
            n /= kRadices[i];
            ++count;
        } else {
            --i;
        }
    }
    return count;
}

} // namespace

int CountSmallFactors(int n) { return static_cast<int>(countSmallFactors(n)); }

int PaddedSourceOffset(int PaddedLength, int SourceLength)
{
    const int64_t border = static_cast<int64_t>(PaddedLength) - SourceLength;
    return static_cast<int>(border - border / 2);
}

namespace oi {

int padImageBorder(int length)
{
    int64_t e = length / 15;
    while (countSmallFactors(static_cast<int64_t>(length) + e) < 4)
        ++e;
    return static_cast<int>(std::max<int64_t>(e, 3 * kSeed));
}

int padForFFTBorder(int length) { return std::max(length / 4, 3 * kSeed); }

} // namespace oi
