#pragma once
// Direct discrete Fourier transforms in double precision: the oracle the FFT
// tests compare against. O(n^2) sums, angles reduced exactly (j k mod n).
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace fftoracle {

using cd = std::complex<double>;

// X[k] = sum_j x[j] e^(sign 2 pi i j k / n), no scaling.
inline std::vector<cd> dft(const std::vector<cd> &x, int sign = -1)
{
    const int64_t n = static_cast<int64_t>(x.size());
    std::vector<cd> c(n);
    for (int64_t k = 0; k < n; ++k) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        c[k] = cd(std::cos(a), sign * std::sin(a));
    }
    std::vector<cd> out(n);
    for (int64_t k = 0; k < n; ++k) {
        cd s = 0;
        int64_t idx = 0;
        for (int64_t j = 0; j < n; ++j) {
            s += x[j] * c[idx];
            idx += k;
            if (idx >= n)
                idx -= n;
        }
        out[k] = s;
    }
    return out;
}

// One bin of the DFT.
inline cd dftBin(const std::vector<cd> &x, int64_t k, int sign = -1)
{
    const int64_t n = static_cast<int64_t>(x.size());
    cd s = 0;
    int64_t idx = 0;
    for (int64_t j = 0; j < n; ++j) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(idx) / static_cast<double>(n);
        s += x[j] * cd(std::cos(a), sign * std::sin(a));
        idx = (idx + k) % n;
    }
    return s;
}

// 2-D DFT of a width x height field (row-major), forward (sign -1).
inline std::vector<cd> dft2(const std::vector<cd> &p, int width, int height, int sign = -1)
{
    std::vector<cd> rows(p.size()), out(p.size());
    for (int y = 0; y < height; ++y) {
        std::vector<cd> line(p.begin() + static_cast<int64_t>(y) * width, p.begin() + static_cast<int64_t>(y + 1) * width);
        auto t = dft(line, sign);
        std::copy(t.begin(), t.end(), rows.begin() + static_cast<int64_t>(y) * width);
    }
    for (int x = 0; x < width; ++x) {
        std::vector<cd> col(height);
        for (int y = 0; y < height; ++y)
            col[y] = rows[static_cast<int64_t>(y) * width + x];
        auto t = dft(col, sign);
        for (int y = 0; y < height; ++y)
            out[static_cast<int64_t>(y) * width + x] = t[y];
    }
    return out;
}

// ||a - b|| / ||b|| (Euclidean over all elements).
template <class A>
inline double relativeError(const A &a, const std::vector<cd> &b)
{
    double num = 0, den = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        num += std::norm(cd(a[i]) - b[i]);
        den += std::norm(b[i]);
    }
    return den > 0 ? std::sqrt(num / den) : std::sqrt(num);
}

// Norm-wise tolerance for the own FFT of length n (for 2-D: the longer side),
// measured once. The roots and twiddles of each pass come from running
// products (r[k] = r[1] r[k-1], tw := step tw) in single precision, so the
// error grows about linearly with the length: measured forward errors 3e-8
// (n = 2), 2.9e-6 (1000), 9.7e-6 (1001), 1.9e-5 (4096), 3.4e-5 (2003,
// prime), 2.6e-4 (20161, prime); round trips about twice that; 2-D: 2.6e-6
// forward and 4.9e-6 round trip at 257 x 3, 4.8e-6 at 640 x 480. The bound
// sits 2 to 8 times above those. The math library stays below 3e-7 on every
// size tested.
inline double radixTolerance(int n)
{
    return 1e-6 + 5e-8 * n;
}

inline std::vector<float> randomPlane(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto &x : v)
        x = d(gen);
    return v;
}

} // namespace fftoracle
