// Forward FFT, product with a kernel's spectrum, inverse FFT: a circular
// convolution, checked against a direct sum in double on both FFT paths.
#include "core/ComplexMath.h"
#include "core/PSFDataContainer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// One value picks the transform for the kernel, the image and the way back, so a product never
// mixes spectra made by different paths.
enum class Path { Library, Own };

int forward(TFFTDataContainer &c, Path p) { return p == Path::Library ? c.ForwardFFT_MKL() : c.ForwardFFTRadix(); }
int inverse(TFFTDataContainer &c, Path p) { return p == Path::Library ? c.InverseFFT_MKL() : c.InverseFFTRadix(); }

// Row-major W x H values in 0..1. Rounding to float here means the direct sum and the spectra
// start from identical numbers, so the copy to float in throughSpectra loses nothing.
std::vector<double> randomPlane(int W, int H, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> v(size_t(W) * H);
    for (double &x : v)
        x = float(u(rng)); // representable as float
    return v;
}

// out(x, y) = sum_u,v img(u, v) k((x - u) mod W, (y - v) mod H); with
// correlate, k((u - x) mod W, (v - y) mod H).
std::vector<double> direct(const std::vector<double> &img, const std::vector<float> &k, int W, int H, bool correlate)
{
    std::vector<double> out(size_t(W) * H, 0.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Summed in double over the whole plane for each output pixel. The cost grows with (W
            // * H) squared, about 8.3 million products for 64 x 45, which is why the test planes
            // are small.
            double s = 0;
            for (int v = 0; v < H; ++v) {
                // % keeps the sign of its left operand, so H is added before a second %: y = 0, v
                // = 1, H = 29 gives -1, then 28, the last row.
                const int ky = correlate ? ((v - y) % H + H) % H : ((y - v) % H + H) % H;
                for (int u = 0; u < W; ++u) {
                    const int kx = correlate ? ((u - x) % W + W) % W : ((x - u) % W + W) % W;
                    s += img[size_t(u) + size_t(v) * W] * k[size_t(kx) + size_t(ky) * W];
                }
            }
            out[size_t(x) + size_t(y) * W] = s;
        }
    return out;
}

// The image convolved through the spectra on path p.
std::vector<float> throughSpectra(const std::vector<double> &img, TPSFDataContainer &psf, int W, int H, Path p,
                                  bool conjugate)
{
    TFFTDataContainer a(W, H, true);
    for (size_t i = 0; i < img.size(); ++i)
        a.ImageDataPtr()[i] = float(img[i]);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a vector.
    EXPECT_EQ(forward(a, p), 0);
    // The conjugate of the kernel's spectrum belongs to the kernel mirrored through element (0,
    // 0), so this flag corresponds to correlate in direct().
    EXPECT_EQ(ComplexMultiplyPSF(a, psf, conjugate), 0);
    EXPECT_EQ(inverse(a, p), 0);
    return std::vector<float>(a.ImageDataPtr(), a.ImageDataPtr() + a.ElementCount());
}

struct KernelCase
{
    const char *what;
    TPSFType type;
    float width, angle;
};

const KernelCase kKernels[] = {
    {"gaussian", PSF_GAUSSIAN, 2.0f, 0.0f},
    {"out of focus", PSF_OUTOFFOCUS, 3.0f, 0.0f},
    {"motion 30", PSF_MOTION, 7.0f, 30.0f},
};

} // namespace

TEST(Convolution, SpectrumProductIsCircularConvolution)
{
    // 37 and 29 are prime, while 64 is a power of two and 45 is 3 * 3 * 5, so both paths meet
    // lengths that do not factor as well as lengths that do.
    for (Path p : {Path::Library, Path::Own})
        for (auto [W, H] : {std::pair{37, 29}, std::pair{64, 45}})
            for (const KernelCase &kc : kKernels) {
                TPSFDataContainer psf(W, H, true);
                if (p == Path::Library && !psf.UsesMathLibrary())
                    GTEST_FAIL() << "the math library did not load";
                ASSERT_EQ(psf.CreatePSF(kc.type, kc.width, kc.angle, true), 0);
                // Copied before the transform: the direct sum needs the kernel's pixels, not
                // whatever forward() leaves in the container.
                const std::vector<float> k(psf.ImageDataPtr(), psf.ImageDataPtr() + psf.ElementCount());
                ASSERT_EQ(forward(psf, p), 0);
                const auto img = randomPlane(W, H, 7u + W);
                // Both rounds use the same kernel spectrum, so the multiplication must leave psf
                // unchanged for the second one to match.
                for (bool conjugate : {false, true}) {
                    const auto want = direct(img, k, W, H, conjugate);
                    const auto got = throughSpectra(img, psf, W, H, p, conjugate);
                    // The scale for the tolerance: a largest value of 0.9 allows an error of 9e-6
                    // at any pixel.
                    const double maxAbs = *std::max_element(want.begin(), want.end());
                    double worst = 0;
                    for (size_t i = 0; i < want.size(); ++i)
                        worst = std::max(worst, std::fabs(got[i] - want[i]));
                    EXPECT_LE(worst, 1e-5 * maxAbs) << kc.what << " " << W << "x" << H
                                                    << (p == Path::Library ? " library" : " own")
                                                    << (conjugate ? " correlation" : "");
                }
            }
}

TEST(Convolution, StarFieldKeepsFluxAndPeaks)
{
    // Single bright pixels 25 apart and 12 from the edges.
    const int W = 125, H = 100;
    std::vector<double> img(size_t(W) * H, 0.0);
    std::vector<std::pair<int, int>> stars;
    // Rows 12, 37, 62, 87 and columns 12, 37, 62, 87, 112 make the 20 stars asserted below.
    for (int y = 12; y <= H - 13; y += 25)
        for (int x = 12; x <= W - 13; x += 25) {
            img[size_t(x) + size_t(y) * W] = 1.0;
            stars.push_back({x, y});
        }
    ASSERT_EQ(stars.size(), 20u);
    for (Path p : {Path::Library, Path::Own}) {
        TPSFDataContainer psf(W, H, true);
        ASSERT_EQ(psf.CreatePSF(PSF_GAUSSIAN, 2.0f, 0.0f, true), 0);
        ASSERT_EQ(forward(psf, p), 0);
        const auto out = throughSpectra(img, psf, W, H, p, false);
        for (auto [sx, sy] : stars) {
            double flux = 0;
            float peak = -1;
            int px = -1, py = -1;
            // The 21 x 21 windows neither overlap nor leave the plane: columns 2..22 are followed
            // by 27..47, and the last window ends at column 122 of 125 and row 97 of 100.
            for (int y = sy - 10; y <= sy + 10; ++y)
                for (int x = sx - 10; x <= sx + 10; ++x) {
                    const float v = out[size_t(x) + size_t(y) * W];
                    flux += v;
                    if (v > peak) {
                        peak = v;
                        px = x;
                        py = y;
                    }
                }
            // The sum stays 1 only if the kernel sums to 1, the inverse undoes the forward scaling
            // and almost nothing falls outside the window.
            EXPECT_NEAR(flux, 1.0, 1e-4) << sx << "," << sy;
            // The peak stays on the star only if the kernel has its maximum at element (0, 0),
            // with its other half wrapped to the far edges.
            EXPECT_EQ(px, sx);
            EXPECT_EQ(py, sy);
        }
    }
}
