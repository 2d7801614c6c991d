// The deblurring methods against references computed another way: a direct
// double-precision 2-D DFT written here, analytic results for constant
// images, and a synthetic star field; then the worker's messages and its
// failure rule.
#include "tools/deconvolution/DeconvolutionThread.h"
#include "core/DataContainerRGB.h"
#include "core/FFTDataContainer.h"
#include "core/PSFDataContainer.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/Messaging.h"
#include "tests/common/MathPlanner.h"
#include "tests/common/MessageRecorder.h"
#include "tests/common/TestSupport.h"
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using cd = std::complex<double>;
using Plane = std::vector<double>;
using Spectrum = std::vector<cd>;

// The direct sum X(u, v) = sum_x,y f(x, y) e^(-+2 pi i (u x / W + v y / H)),
// without any factorisation; the inverse divides by W H.
Spectrum dft(const Spectrum &f, int W, int H, bool inverse)
{
    const double s = inverse ? 1.0 : -1.0;
    // e^(s 2 pi i k / N) for every k, so the sum needs no trigonometry.
    std::vector<cd> tw(W), th(H);
    for (int k = 0; k < W; ++k)
        tw[k] = std::polar(1.0, s * 2.0 * M_PI * k / W);
    for (int k = 0; k < H; ++k)
        th[k] = std::polar(1.0, s * 2.0 * M_PI * k / H);
    Spectrum out(f.size());
    for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u) {
            cd sum = 0.0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    sum += f[x + y * W] * tw[(u * x) % W] * th[(v * y) % H];
            out[u + v * W] = inverse ? sum / static_cast<double>(W * H) : sum;
        }
    return out;
}

Spectrum forward(const Plane &p, int W, int H) { return dft(Spectrum(p.begin(), p.end()), W, H, false); }
Plane inverseReal(const Spectrum &s, int W, int H)
{
    const Spectrum t = dft(s, W, H, true);
    Plane out(t.size());
    for (size_t i = 0; i < t.size(); ++i)
        out[i] = t[i].real();
    return out;
}

// The Gaussian kernel exp(-r^2 / (2 w^2)) around (W div 2, H div 2),
// normalised, then rolled so that its centre sits on (0, 0).
Plane gaussianKernelAtOrigin(int W, int H, double w)
{
    Plane centred(static_cast<size_t>(W) * H);
    double sum = 0.0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double dx = x - W / 2, dy = y - H / 2;
            centred[x + y * W] = std::exp(-(dx * dx + dy * dy) / (2.0 * w * w));
            sum += centred[x + y * W];
        }
    Plane rolled(centred.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            rolled[x + y * W] = centred[(x + W / 2) % W + ((y + H / 2) % H) * W] / sum;
    return rolled;
}

double clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

// The border band of width b replaced by the image correlated with the kernel.
Plane taperReference(const Plane &img, const Spectrum &Hs, int W, int H, int b)
{
    Spectrum X = forward(img, W, H);
    for (size_t i = 0; i < X.size(); ++i)
        X[i] *= std::conj(Hs[i]);
    const Plane blurred = inverseReal(X, W, H);
    Plane out = img;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x < b || y < b || x > W - b - 1 || y > H - b - 1)
                out[x + y * W] = blurred[x + y * W];
    return out;
}

// Wiener (L empty) or CLS (L the wrapped five-point Laplacian): X Re(H) /
// (|H|^2 + c |L|^2), c = K for Wiener.
Plane filterReference(Plane img, const Plane &kernel, int W, int H, double c, bool cls, int taperBand)
{
    const Spectrum Hs = forward(kernel, W, H);
    Spectrum Ls(Hs.size(), cd(1.0, 0.0));
    if (cls) {
        Plane l(img.size(), 0.0);
        l[0] = 4.0;
        l[1] = l[W - 1] = l[W] = l[(H - 1) * W] = -1.0;
        Ls = forward(l, W, H);
    }
    if (taperBand > 0)
        img = taperReference(img, Hs, W, H, taperBand);
    Spectrum X = forward(img, W, H);
    for (size_t i = 0; i < X.size(); ++i)
        X[i] *= Hs[i].real() / (std::norm(Hs[i]) + c * std::norm(Ls[i]));
    Plane out = inverseReal(X, W, H);
    for (double &v : out)
        v = clamp01(v);
    return out;
}

// An RGB container filled from three planes.
struct RGB
{
    RGB(int W, int H) : c(W, H) {}
    TDataContainerRGB c;
    float *plane(int ch) const { return ch == 0 ? c.RedDataPtr() : ch == 1 ? c.GreenDataPtr() : c.BlueDataPtr(); }
    void fill(int ch, const Plane &p)
    {
        for (size_t i = 0; i < p.size(); ++i)
            plane(ch)[i] = static_cast<float>(p[i]);
    }
    Plane get(int ch) const { return Plane(plane(ch), plane(ch) + static_cast<size_t>(c.Width()) * c.Height()); }
};

Plane randomPlane(int W, int H, unsigned seed, double lo = 0.15, double hi = 0.85)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    Plane p(static_cast<size_t>(W) * H);
    for (double &v : p)
        v = static_cast<float>(dist(gen)); // the values the container will hold
    return p;
}

double maxAbsDiff(const Plane &a, const Plane &b)
{
    double m = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

TDeconvolutionParameters params(TDeconvolutionType type, float P, bool dering, float width = 1.5f)
{
    TDeconvolutionParameters p;
    p.DeconvolutionType = type;
    p.PSFType = PSF_GAUSSIAN;
    p.PSFCurveWidth = width;
    p.WienerK = P;
    p.DoDeRinging = dering;
    p.Iterations = 10;
    return p;
}

} // namespace

TEST(DeblurDeconvolution, DerivedConstantsAtThreeSmoothingPositions)
{
    struct Row
    {
        double P, K, gamma;
    };
    for (const Row &r : {Row{1, 0.000107, 0.00307}, Row{70, 0.0114, 0.0145}, Row{110, 0.171, 0.0359}}) {
        SCOPED_TRACE(r.P);
        EXPECT_NEAR(WienerConstant(r.P), r.K, r.K * 0.005);
        EXPECT_NEAR(CLSGamma(r.P), r.gamma, r.gamma * 0.005);
    }
    const double lambda = TotalVariationLambda(70);
    EXPECT_NEAR(lambda, 0.000235, 0.000001);
    EXPECT_NEAR(TotalVariationTau(lambda), 1.292, 0.001);
}

TEST(DeblurDeconvolution, WienerAndCLSMatchADirectDFTReference)
{
    struct Size
    {
        int W, H;
    };
    // Both transform paths: the math library, then the own FFT.
    for (const bool library : {true, false}) {
        if (!library) {
            oi::IniFile ini(oi::settingsFilePath());
            ini.writeInteger("Advanced", "UseFastFFTLibrary", 0);
            ASSERT_TRUE(ini.save());
        }
        for (const Size s : {Size{9, 7}, Size{31, 25}}) {
            for (const TDeconvolutionType type : {Weiner, CLS}) {
                for (const bool dering : {false, true}) {
                    for (const float width : {1.5f, 2.5f}) {
                        SCOPED_TRACE(testing::Message()
                                     << (library ? "library " : "own FFT ") << s.W << "x" << s.H << " type " << type
                                     << " dering " << dering << " width " << width);
                        const float P = 40.0f;
                        RGB data(s.W, s.H);
                        Plane in[3];
                        for (int ch = 0; ch < 3; ++ch) {
                            in[ch] = randomPlane(s.W, s.H, 17u + ch);
                            data.fill(ch, in[ch]);
                        }
                        TDeconvolutionParameters p = params(type, P, dering, width);
                        ASSERT_EQ(DeconvolveImage(data.c, p, {}), TDeconvolutionResult::Finished);

                        const double c =
                            type == Weiner ? std::pow(1.07, P) / 10000.0 : 3.0 * std::pow(1.07, P / 3.0) / 1000.0;
                        EXPECT_NEAR(p.WienerK, c, 1e-7); // the derived constant is left in the parameter
                        // b = the width rounded half to even: 1.5 -> 2, 2.5 -> 2.
                        const int band = dering ? 2 : 0;
                        const Plane kernel = gaussianKernelAtOrigin(s.W, s.H, width);
                        for (int ch = 0; ch < 3; ++ch)
                            EXPECT_LT(maxAbsDiff(data.get(ch),
                                                 filterReference(in[ch], kernel, s.W, s.H, c, type == CLS, band)),
                                      1e-4)
                                << "channel " << ch;
                    }
                }
            }
        }
    }
}

TEST(DeblurDeconvolution, TaperBandGeometry)
{
    const int W = 12, H = 10;
    const Plane img = randomPlane(W, H, 5u, 0.0, 1.0);
    const Plane kernel = gaussianKernelAtOrigin(W, H, 2.0);
    const Spectrum Hs = forward(kernel, W, H);
    TPSFDataContainer psf(W, H, true);
    ASSERT_EQ(psf.CreatePSF(PSF_GAUSSIAN, 2.0f, 0.0f, true), 0);
    ASSERT_EQ(psf.ForwardFFT(), 0);
    // No band, a band of 3, and bands that cover everything (b >= W / 2 or H / 2).
    for (const int b : {0, 3, 5, 6, 40}) {
        SCOPED_TRACE(b);
        TFFTDataContainer X(W, H, true);
        for (size_t i = 0; i < img.size(); ++i)
            X.ImageDataPtr()[i] = static_cast<float>(img[i]);
        ASSERT_TRUE(TaperEdges(X, psf, b));
        const Plane got(X.ImageDataPtr(), X.ImageDataPtr() + img.size());
        EXPECT_LT(maxAbsDiff(got, taperReference(img, Hs, W, H, b)), 1e-5);
        if (b == 0) {
            EXPECT_EQ(got, Plane(img.begin(), img.end()));
        }
    }
}

TEST(DeblurDeconvolution, ConstantImagesComeBackAnalytically)
{
    // CLS, Lucy-Richardson, total variation and the taper keep a constant c;
    // Wiener returns c / (1 + K). Odd and even sizes, each kernel shape.
    const float P = 70.0f;
    for (const double c : {0.0, 0.3, 0.8, 1.0}) {
        for (const TDeconvolutionType type : {Lucy_Richardson, Weiner, CLS, TVP}) {
            for (const TPSFType shape : {PSF_GAUSSIAN, PSF_OUTOFFOCUS, PSF_MOTION}) {
                for (const bool dering : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "c " << c << " type " << type << " shape " << shape << " dering " << dering);
                    const int W = 23, H = 16;
                    RGB data(W, H);
                    for (int ch = 0; ch < 3; ++ch)
                        data.fill(ch, Plane(static_cast<size_t>(W) * H, c));
                    TDeconvolutionParameters p = params(type, P, dering, 3.0f);
                    p.PSFType = shape;
                    p.PSFAngle = 30.0f;
                    ASSERT_EQ(DeconvolveImage(data.c, p, {}), TDeconvolutionResult::Finished);
                    const double expected = type == Weiner ? c / (1.0 + std::pow(1.07, P) / 10000.0) : c;
                    for (int ch = 0; ch < 3; ++ch)
                        EXPECT_LT(maxAbsDiff(data.get(ch), Plane(static_cast<size_t>(W) * H, expected)), 2e-5);
                }
            }
        }
    }
}

namespace {

struct Star
{
    double x, y, amplitude;
};

// Stars of sigma 0.7 px on black, blurred circularly in double precision by
// the Gaussian kernel of width 2.
Plane blurredStarField(int W, int H, const std::vector<Star> &stars)
{
    Plane sharp(static_cast<size_t>(W) * H, 0.0);
    for (const Star &s : stars)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double dx = x - s.x, dy = y - s.y;
                sharp[x + y * W] += s.amplitude * std::exp(-(dx * dx + dy * dy) / (2.0 * 0.7 * 0.7));
            }
    const Plane k = gaussianKernelAtOrigin(W, H, 2.0);
    Plane out(sharp.size(), 0.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double sum = 0.0;
            for (int ky = 0; ky < H; ++ky)
                for (int kx = 0; kx < W; ++kx)
                    sum += k[kx + ky * W] * sharp[(x - kx + W) % W + ((y - ky + H) % H) * W];
            out[x + y * W] = sum;
        }
    return out;
}

struct StarMeasure
{
    double peak, fwhm, cx, cy;
};

// In a 9 x 9 window around the star: the peak, the FWHM of a round spot with
// the same area above half the peak, and the centroid of the values above a
// tenth of the peak.
StarMeasure measure(const Plane &p, int W, const Star &s)
{
    const int x0 = static_cast<int>(std::lround(s.x)), y0 = static_cast<int>(std::lround(s.y));
    double peak = 0.0;
    for (int y = y0 - 4; y <= y0 + 4; ++y)
        for (int x = x0 - 4; x <= x0 + 4; ++x)
            peak = std::max(peak, p[x + y * W]);
    int area = 0;
    double sum = 0.0, sx = 0.0, sy = 0.0;
    for (int y = y0 - 4; y <= y0 + 4; ++y)
        for (int x = x0 - 4; x <= x0 + 4; ++x) {
            const double v = p[x + y * W];
            if (v >= peak / 2.0)
                ++area;
            if (v > peak / 10.0) {
                sum += v;
                sx += v * x;
                sy += v * y;
            }
        }
    return {peak, 2.0 * std::sqrt(area / M_PI), sx / sum, sy / sum};
}

} // namespace

TEST(DeblurDeconvolution, StarFieldGetsSharperWithoutMoving)
{
    const int W = 48, H = 40;
    const std::vector<Star> stars = {{10.3, 9.6, 1.0}, {30.5, 12.2, 0.7}, {20.0, 28.0, 0.9}, {37.7, 30.4, 0.5}};
    const Plane blurred = blurredStarField(W, H, stars);
    struct Method
    {
        TDeconvolutionType type;
        double peakGain;   // the peak rises at least by this factor
        double fwhmShrink; // the FWHM falls at least by this factor
    };
    // Thresholds calibrated once on this field (measured: Wiener peaks x3.7,
    // FWHM x0.63; Lucy-Richardson x5.4, x0.45; total variation x2.5, x0.84 at
    // worst), kept loose.
    for (const Method m : {Method{Weiner, 2.5, 0.8}, Method{Lucy_Richardson, 3.5, 0.7}, Method{TVP, 1.8, 0.92}}) {
        SCOPED_TRACE(m.type);
        RGB data(W, H);
        for (int ch = 0; ch < 3; ++ch)
            data.fill(ch, blurred);
        TDeconvolutionParameters p = params(m.type, 1.0f, false, 2.0f);
        p.Iterations = 50;
        ASSERT_EQ(DeconvolveImage(data.c, p, {}), TDeconvolutionResult::Finished);
        for (int ch = 0; ch < 3; ++ch) {
            const Plane out = data.get(ch);
            for (const Star &s : stars) {
                const StarMeasure before = measure(blurred, W, s);
                const StarMeasure after = measure(out, W, s);
                EXPECT_GT(after.peak, before.peak * m.peakGain) << "star at " << s.x << ", " << s.y;
                EXPECT_LT(after.fwhm, before.fwhm * m.fwhmShrink) << "star at " << s.x << ", " << s.y;
                EXPECT_LT(std::hypot(after.cx - before.cx, after.cy - before.cy), 0.1)
                    << "star at " << s.x << ", " << s.y;
            }
        }
    }
}

TEST(DeblurDeconvolution, StopPointsAndReports)
{
    const int W = 16, H = 12;
    // Lucy-Richardson and total variation report after iterations 3, 6, 9 of
    // each channel; Wiener and CLS report each channel as it begins.
    struct Row
    {
        TDeconvolutionType type;
        int iterations;
        int reports;
        std::vector<int> stages;
    };
    for (const Row &r : {Row{Lucy_Richardson, 10, 9, {}}, Row{Lucy_Richardson, 2, 0, {}}, Row{TVP, 6, 6, {}},
                         Row{Weiner, 10, 0, {1, 2, 3}}, Row{CLS, 10, 0, {1, 2, 3}}}) {
        SCOPED_TRACE(testing::Message() << r.type << " / " << r.iterations);
        RGB data(W, H);
        TDeconvolutionParameters p = params(r.type, 70.0f, true);
        p.Iterations = r.iterations;
        int reports = 0;
        std::vector<int> stages;
        TDeconvolutionControl control;
        control.IterationReport = [&] { ++reports; };
        control.StageStarted = [&](int c) { stages.push_back(c); };
        EXPECT_EQ(DeconvolveImage(data.c, p, control), TDeconvolutionResult::Finished);
        EXPECT_EQ(reports, r.reports);
        EXPECT_EQ(stages, r.stages);
    }
    // A stop at the first stop point writes nothing, whatever the method.
    for (const TDeconvolutionType type : {Lucy_Richardson, Weiner, CLS, TVP}) {
        RGB data(W, H);
        const Plane in = randomPlane(W, H, 3u);
        for (int ch = 0; ch < 3; ++ch)
            data.fill(ch, in);
        TDeconvolutionParameters p = params(type, 70.0f, true);
        TDeconvolutionControl control;
        control.Terminated = [] { return true; };
        EXPECT_EQ(DeconvolveImage(data.c, p, control), TDeconvolutionResult::Stopped);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(data.get(ch), in);
    }
}

TEST(DeblurDeconvolution, AnySizeFromOnePixel)
{
    for (const TDeconvolutionType type : {Lucy_Richardson, Weiner, CLS, TVP}) {
        for (const int W : {1, 2, 3}) {
            for (const int H : {1, 2, 5}) {
                SCOPED_TRACE(testing::Message() << type << " " << W << "x" << H);
                RGB data(W, H);
                for (int ch = 0; ch < 3; ++ch)
                    data.fill(ch, Plane(static_cast<size_t>(W) * H, 0.5));
                TDeconvolutionParameters p = params(type, 70.0f, true, 2.0f);
                ASSERT_EQ(DeconvolveImage(data.c, p, {}), TDeconvolutionResult::Finished);
                const double expected = type == Weiner ? 0.5 / (1.0 + std::pow(1.07, 70.0) / 10000.0) : 0.5;
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_LT(maxAbsDiff(data.get(ch), Plane(static_cast<size_t>(W) * H, expected)), 1e-5);
            }
        }
    }
}

TEST(DeblurDeconvolution, ANaNPixelSpreadsOverItsChannelAndIsClampedToZero)
{
    // The transforms carry one NaN into every value of its channel; the
    // clamp to 0..1 then takes NaN as 0. The other channels are untouched by it.
    const int W = 14, H = 10;
    for (const TDeconvolutionType type : {Lucy_Richardson, Weiner, CLS, TVP}) {
        SCOPED_TRACE(type);
        const Plane in = randomPlane(W, H, 31u);
        RGB clean(W, H), dirty(W, H);
        for (int ch = 0; ch < 3; ++ch) {
            clean.fill(ch, in);
            dirty.fill(ch, in);
        }
        dirty.c.RedDataPtr()[W + 3] = NAN;
        TDeconvolutionParameters p = params(type, 70.0f, true), q = p;
        ASSERT_EQ(DeconvolveImage(clean.c, p, {}), TDeconvolutionResult::Finished);
        ASSERT_EQ(DeconvolveImage(dirty.c, q, {}), TDeconvolutionResult::Finished);
        EXPECT_EQ(dirty.get(0), Plane(static_cast<size_t>(W) * H, 0.0));
        EXPECT_EQ(dirty.get(1), clean.get(1));
        EXPECT_EQ(dirty.get(2), clean.get(2));
    }
}

TEST(DeblurDeconvolution, PreviewPictureBytes)
{
    RGB data(4, 2);
    const float values[8] = {0.0f, 1.0f, 0.5f, 1.0f / 255.0f * 2.5f, -0.3f, 7.0f, NAN, 0.25f};
    for (int i = 0; i < 8; ++i) {
        data.c.RedDataPtr()[i] = values[i];
        data.c.GreenDataPtr()[i] = values[(i + 1) % 8];
        data.c.BlueDataPtr()[i] = values[(i + 2) % 8];
    }
    // v in 0..1 (NaN as 0) to Round(v x 255), halves to even.
    auto byteOf = [](float v) {
        if (!(v > 0.0f))
            return 0;
        if (v > 1.0f)
            v = 1.0f;
        return static_cast<int>(std::nearbyint(static_cast<double>(v * 255.0f)));
    };
    const oi::Bitmap24Ptr bmp = MakeDeconvolutionPreview(data.c);
    ASSERT_TRUE(bmp);
    ASSERT_EQ(bmp->width(), 4);
    ASSERT_EQ(bmp->height(), 2);
    for (int i = 0; i < 8; ++i) {
        const uint8_t *p = bmp->scanLine(i / 4) + 3 * (i % 4);
        EXPECT_EQ(p[2], byteOf(values[i])) << i;
        EXPECT_EQ(p[1], byteOf(values[(i + 1) % 8])) << i;
        EXPECT_EQ(p[0], byteOf(values[(i + 2) % 8])) << i;
    }
    EXPECT_EQ(byteOf(0.5f), 128);        // 127.5 goes to the even neighbour
    EXPECT_EQ(byteOf(2.5f / 255.0f), 2); // 2.5 goes to 2
}

// ---- the worker -------------------------------------------------------------

namespace {

// Runs one job on a worker of W x H filled with in, and waits for its
// completion message.
struct WorkerRun
{
    WorkerRun(int W, int H) : worker(W, H) {}
    oitest::MessageRecorder messages;
    TDeconvolutionThread worker;

    bool runAndWait(const TDeconvolutionParameters &p, uint32_t doneMsg)
    {
        worker.SetParameters(p);
        worker.Start();
        return oitest::waitUntil([&] { return !messages.of(doneMsg).empty(); }, 20000);
    }
};

void fillWorker(TDeconvolutionThread &w, const Plane &in)
{
    TDataContainerRGB *d = w.Data();
    ASSERT_NE(d, nullptr);
    for (size_t i = 0; i < in.size(); ++i) {
        d->RedDataPtr()[i] = static_cast<float>(in[i]);
        d->GreenDataPtr()[i] = static_cast<float>(in[i] * 0.5);
        d->BlueDataPtr()[i] = static_cast<float>(in[i] * 0.25);
    }
}

} // namespace

TEST(DeblurDeconvolutionWorker, LucyRichardsonIterationMessages)
{
    for (const int iterations : {10, 2}) {
        SCOPED_TRACE(iterations);
        WorkerRun run(20, 14);
        fillWorker(run.worker, randomPlane(20, 14, 9u));
        TDeconvolutionParameters p = params(Lucy_Richardson, 70.0f, true);
        p.Iterations = iterations;
        ASSERT_TRUE(run.runAndWait(p, oi::WM_DECONV_DONE));
        EXPECT_EQ(run.messages.of(oi::WM_DECONV_ITERATION).size(), iterations == 10 ? 9u : 0u);
        EXPECT_TRUE(run.messages.of(oi::WM_DECONV_STAGE).empty());
        ASSERT_EQ(run.messages.of(oi::WM_DECONV_DONE).size(), 1u);
        EXPECT_EQ(run.messages.received.back(), (oitest::ReceivedMessage{oi::WM_DECONV_DONE, 0, 0}));
        EXPECT_TRUE(run.worker.WaitIdle(5000));
        EXPECT_FALSE(run.worker.Active());
        EXPECT_EQ(run.worker.LastResult(), TDeconvolutionResult::Finished);
        EXPECT_TRUE(run.worker.Shutdown(5000));
    }
}

TEST(DeblurDeconvolutionWorker, WienerStagesAndPreview)
{
    const int W = 20, H = 14;
    WorkerRun run(W, H);
    const Plane in = randomPlane(W, H, 11u);
    fillWorker(run.worker, in);
    TDeconvolutionParameters p = params(Weiner, 70.0f, true);
    p.Preview = true;
    {
        // The transform sizes of this run planned, and the math library's
        // measured plans in place, before the two runs compared bit for bit
        // below: a plan taking another's place between them changes the
        // rounding.
        RGB warm(W, H);
        for (int ch = 0; ch < 3; ++ch)
            warm.fill(ch, in);
        TDeconvolutionParameters q = params(Weiner, 70.0f, true);
        ASSERT_EQ(DeconvolveImage(warm.c, q, {}), TDeconvolutionResult::Finished);
        mathplanner::waitUntilIdle();
    }
    ASSERT_TRUE(run.runAndWait(p, oi::WM_DECONV_PREVIEW_DONE));
    const std::vector<oitest::ReceivedMessage> expected = {{oi::WM_DECONV_STAGE, 3, 1},
                                                           {oi::WM_DECONV_STAGE, 3, 2},
                                                           {oi::WM_DECONV_STAGE, 3, 3},
                                                           {oi::WM_DECONV_PREVIEW_DONE, 0, 0}};
    EXPECT_EQ(run.messages.received, expected);
    EXPECT_TRUE(run.messages.of(oi::WM_DECONV_DONE).empty());
    // The derived K is left in the worker's parameters.
    EXPECT_NEAR(run.worker.Parameters().WienerK, 0.0114, 0.0001);

    // The preview shows exactly the result, and the result is the plain function's.
    const oi::Bitmap24Ptr bmp = run.worker.PreviewBitmap();
    ASSERT_TRUE(bmp);
    RGB direct(W, H);
    direct.fill(0, in);
    for (int ch = 1; ch < 3; ++ch) {
        Plane scaled = in;
        for (double &v : scaled)
            v = static_cast<float>(v * (ch == 1 ? 0.5 : 0.25));
        direct.fill(ch, scaled);
    }
    TDeconvolutionParameters q = params(Weiner, 70.0f, true);
    ASSERT_EQ(DeconvolveImage(direct.c, q, {}), TDeconvolutionResult::Finished);
    const TDataContainerRGB *d = run.worker.Data();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = x + static_cast<size_t>(y) * W;
            ASSERT_EQ(d->RedDataPtr()[i], direct.c.RedDataPtr()[i]);
            ASSERT_EQ(d->BlueDataPtr()[i], direct.c.BlueDataPtr()[i]);
            const uint8_t *px = bmp->scanLine(y) + 3 * x;
            EXPECT_EQ(px[2], static_cast<int>(std::nearbyint(d->RedDataPtr()[i] * 255.0f)));
            EXPECT_EQ(px[1], static_cast<int>(std::nearbyint(d->GreenDataPtr()[i] * 255.0f)));
        }
    EXPECT_TRUE(run.worker.Shutdown(5000));
    EXPECT_EQ(run.worker.Data(), nullptr); // freed with the loop
    EXPECT_TRUE(bmp->width() == W);        // the owner's reference outlives the worker's
}

TEST(DeblurDeconvolution, StopDuringWienerKeepsLaterChannelsAsCopiedIn)
{
    const int W = 20, H = 14;
    RGB data(W, H);
    Plane in[3];
    for (int ch = 0; ch < 3; ++ch) {
        in[ch] = randomPlane(W, H, 13u + ch);
        data.fill(ch, in[ch]);
    }
    // The stop request arrives while channel 2 is in hand.
    bool stop = false;
    TDeconvolutionControl control;
    control.StageStarted = [&](int channel) { stop = stop || channel == 2; };
    control.Terminated = [&] { return stop; };
    TDeconvolutionParameters p = params(Weiner, 70.0f, false);
    EXPECT_EQ(DeconvolveImage(data.c, p, control), TDeconvolutionResult::Stopped);
    EXPECT_LT(maxAbsDiff(data.get(0), filterReference(in[0], gaussianKernelAtOrigin(W, H, 1.5), W, H,
                                                      std::pow(1.07, 70.0) / 10000.0, false, 0)),
              1e-4);
    EXPECT_EQ(data.get(1), in[1]);
    EXPECT_EQ(data.get(2), in[2]);
}

TEST(DeblurDeconvolutionWorker, StopDuringWienerStillPostsDone)
{
    WorkerRun run(20, 14);
    fillWorker(run.worker, randomPlane(20, 14, 13u));
    // The owner asks for the stop while channel 2 is in hand.
    run.worker.OnProgressForTest = [&](int channel) {
        if (channel == 2)
            run.worker.Terminate();
    };
    ASSERT_TRUE(run.runAndWait(params(Weiner, 70.0f, false), oi::WM_DECONV_DONE));
    EXPECT_EQ(run.messages.of(oi::WM_DECONV_DONE).front().lParam, 0);
    EXPECT_EQ(run.messages.of(oi::WM_DECONV_STAGE).size(), 2u);
    EXPECT_TRUE(run.worker.WaitFor(5000)); // terminated: the thread has ended
    EXPECT_EQ(run.worker.LastResult(), TDeconvolutionResult::Stopped);
    EXPECT_EQ(run.worker.Data(), nullptr); // and freed its data with the loop
}

TEST(DeblurDeconvolutionWorker, UntransformableSizeWithoutTheLibraryPostsFailure)
{
    // The own FFT refuses a side whose largest prime factor exceeds 20161;
    // 20173 is prime.
    oi::IniFile ini(oi::settingsFilePath());
    ini.writeInteger("Advanced", "UseFastFFTLibrary", 0);
    ASSERT_TRUE(ini.save());
    oitest::LogCapture log;
    const int W = 20173, H = 3;
    WorkerRun run(W, H);
    const Plane in = randomPlane(W, H, 21u);
    fillWorker(run.worker, in);
    for (const TDeconvolutionType type : {Weiner, Lucy_Richardson}) {
        SCOPED_TRACE(type);
        run.messages.received.clear();
        ASSERT_TRUE(run.runAndWait(params(type, 70.0f, true), oi::WM_DECONV_DONE));
        EXPECT_EQ(run.messages.of(oi::WM_DECONV_DONE).front().lParam, -1);
        EXPECT_TRUE(run.worker.Failed());
        // Nothing half-done was written.
        EXPECT_EQ(run.worker.Data()->RedDataPtr()[100], static_cast<float>(in[100]));
        EXPECT_TRUE(run.worker.WaitIdle(5000));
    }
    bool sawFFTLine = false;
    for (const QString &l : log.lines())
        sawFFTLine = sawFFTLine || l.endsWith("[1002]");
    EXPECT_TRUE(sawFFTLine);
    EXPECT_TRUE(log.boxes().isEmpty()); // the dialog shows the box, not the worker
}

TEST(DeblurDeconvolutionWorker, HugeImageFailsCleanly)
{
    oitest::LogCapture log;
    WorkerRun run(60000, 60000); // 14 GB a plane: refused before allocation
    EXPECT_EQ(run.worker.Data() == nullptr || !run.worker.Data()->ok(), true);
    TDeconvolutionParameters p = params(Weiner, 70.0f, true);
    p.Preview = true;
    ASSERT_TRUE(run.runAndWait(p, oi::WM_DECONV_PREVIEW_DONE));
    EXPECT_EQ(run.messages.of(oi::WM_DECONV_PREVIEW_DONE).front().lParam, -1);
    EXPECT_TRUE(run.messages.of(oi::WM_DECONV_STAGE).empty());
    EXPECT_FALSE(run.worker.PreviewBitmap());
    bool memoryLine = false;
    for (const QString &b : log.boxes())
        memoryLine = memoryLine || b.endsWith("[0998]") || b.endsWith("[0999]");
    EXPECT_TRUE(memoryLine);
    EXPECT_TRUE(run.worker.Shutdown(5000));
}

TEST(DeblurDeconvolutionWorker, StoppedBeforeItEverRan)
{
    // The owner rule on a worker that never started: no job, no message.
    oitest::MessageRecorder messages;
    auto w = std::make_unique<TDeconvolutionThread>(8, 8);
    w->Terminate();
    w->Start();
    EXPECT_TRUE(w->WaitFor(5000));
    w.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.received.empty());
}

// A grey picture (three equal channels): every channel gets exactly the
// result that channel's values get when solved among different neighbours.
TEST(DeblurDeconvolution, GreyPictureGivesEveryChannelTheSolvedResult)
{
    const int W = 24, H = 17;
    const Plane in = randomPlane(W, H, 5u);
    for (const TDeconvolutionType type : {Lucy_Richardson, TVP, Weiner}) {
        SCOPED_TRACE(type);
        RGB grey(W, H), mixed(W, H);
        for (int ch = 0; ch < 3; ++ch)
            grey.fill(ch, in);
        mixed.fill(0, in);
        mixed.fill(1, randomPlane(W, H, 6u));
        mixed.fill(2, randomPlane(W, H, 7u));
        TDeconvolutionParameters p = params(type, 70.0f, true);
        p.Iterations = 4;
        TDeconvolutionParameters q = p;
        int greyReports = 0, mixedReports = 0;
        TDeconvolutionControl greyControl, mixedControl;
        greyControl.IterationReport = [&] { ++greyReports; };
        mixedControl.IterationReport = [&] { ++mixedReports; };
        ASSERT_EQ(DeconvolveImage(grey.c, p, greyControl), TDeconvolutionResult::Finished);
        ASSERT_EQ(DeconvolveImage(mixed.c, q, mixedControl), TDeconvolutionResult::Finished);
        const Plane want = mixed.get(0);
        EXPECT_NE(want, in); // something was solved
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(grey.get(ch), want) << "channel " << ch;
        EXPECT_EQ(greyReports, mixedReports);
    }
}
