// The FFT container on both paths (math library and own FFT) against a direct
// 2-D DFT in double, and the binding of the library.
#include "common/FFTOracle.h"
#include "common/TestSupport.h"
#include "core/FFTDataContainer.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <optional>
#include <thread>

using namespace fftoracle;

namespace {

const QString kForwardLine = QStringLiteral("ERROR: Failed to perform forward split-radix FFT (multithreaded). [1002]");
const QString kInverseLine = QStringLiteral("ERROR: Failed to perform inverse split-radix FFT (multithreaded). [1003]");

// Writes UseFastFFTLibrary (or removes it when value is empty optional).
void setFastFFTSetting(const std::optional<QString> &value)
{
    QDir().mkpath(oi::programDataFolder());
    oi::IniFile ini;
    ini.writeString(QStringLiteral("General"), QStringLiteral("Other"), QStringLiteral("1"));
    if (value)
        ini.writeString(QStringLiteral("Advanced"), QStringLiteral("UseFastFFTLibrary"), *value);
    ASSERT_TRUE(ini.saveAs(oi::settingsFilePath()));
}

// Redirects the folder the containers load the library from, for one test.
struct LibraryFolder
{
    explicit LibraryFolder(const QString &dir) { oi::setExecutableDirForTests(dir); }
    ~LibraryFolder() { oi::setExecutableDirForTests(QString()); }
};

enum class Path { Library, Own };

void choosePath(Path path)
{
    setFastFFTSetting(path == Path::Own ? std::optional<QString>(QStringLiteral("0")) : std::nullopt);
}

std::vector<float> planeCopy(const float *p, int64_t n) { return std::vector<float>(p, p + n); }

void fill(float *dst, const std::vector<float> &src) { std::memcpy(dst, src.data(), src.size() * sizeof(float)); }

// Spectrum of the container as complex doubles.
std::vector<cd> spectrumOf(const TFFTDataContainer &c)
{
    std::vector<cd> s(static_cast<size_t>(c.ElementCount()));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = cd(c.ImageDataPtr()[i], c.ComplexDataPtr()[i]);
    return s;
}

std::vector<cd> realField(const std::vector<float> &p)
{
    std::vector<cd> f(p.size());
    for (size_t i = 0; i < p.size(); ++i)
        f[i] = p[i];
    return f;
}

double planeError(const float *got, const std::vector<float> &want)
{
    double num = 0, den = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        num += (double(got[i]) - want[i]) * (double(got[i]) - want[i]);
        den += double(want[i]) * want[i];
    }
    return std::sqrt(num / den);
}

bool sameBits(const float *a, const std::vector<float> &b)
{
    return std::memcmp(a, b.data(), b.size() * sizeof(float)) == 0;
}

} // namespace

// Tolerances: radixTolerance (FFTOracle.h) with the longer side; measured
// 6e-8 to 3e-7 on both paths, except the own FFT at 257 x 3 (2.6e-6 forward,
// 4.9e-6 round trip).
TEST(FFTDataContainer, MatchesDirect2DDFTOnBothPaths)
{
    const std::pair<int, int> sizes[] = {{7, 5}, {1, 9}, {9, 1}, {13, 11}, {257, 3}};
    for (Path path : {Path::Library, Path::Own}) {
        choosePath(path);
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(testing::Message() << (path == Path::Own ? "own " : "library ") << w << "x" << h);
            TFFTDataContainer c(w, h, true);
            ASSERT_TRUE(c.ok());
            EXPECT_EQ(c.UsesMathLibrary(), path == Path::Library);
            const auto input = randomPlane(static_cast<size_t>(w) * h, 17u * w + h);
            fill(c.ImageDataPtr(), input);
            fill(c.ComplexDataPtr(), randomPlane(input.size(), 99)); // ignored
            ASSERT_EQ(c.ForwardFFT(), 0);
            const auto want = dft2(realField(input), w, h);
            const double tol = radixTolerance(std::max(w, h));
            EXPECT_LT(relativeError(spectrumOf(c), want), tol);
            ASSERT_EQ(c.InverseFFT(), 0);
            EXPECT_LT(planeError(c.ImageDataPtr(), input), tol);
        }
    }
}

// The complex forward against the direct DFT of a + i b, and the two real
// spectra recovered from it by the symmetry the deconvolution solvers use.
TEST(FFTDataContainer, ComplexForwardTransformsBothPlanesOnBothPaths)
{
    for (Path path : {Path::Library, Path::Own}) {
        choosePath(path);
        for (auto [w, h] : {std::pair{7, 5}, {16, 9}, {1, 6}, {60, 45}}) {
            SCOPED_TRACE(testing::Message() << (path == Path::Own ? "own " : "library ") << w << "x" << h);
            TFFTDataContainer c(w, h, true);
            ASSERT_TRUE(c.ok());
            const size_t n = static_cast<size_t>(w) * h;
            const auto a = randomPlane(n, 3u * w + h), b = randomPlane(n, 5u * w + h);
            fill(c.ImageDataPtr(), a);
            fill(c.ComplexDataPtr(), b);
            ASSERT_EQ(c.ForwardFFTComplex(), 0);
            std::vector<cd> field(n);
            for (size_t i = 0; i < n; ++i)
                field[i] = cd(a[i], b[i]);
            const double tol = radixTolerance(std::max(w, h));
            const auto z = spectrumOf(c);
            EXPECT_LT(relativeError(z, dft2(field, w, h)), tol);
            std::vector<cd> gotA(n), gotB(n);
            for (int v = 0; v < h; ++v)
                for (int u = 0; u < w; ++u) {
                    const cd zu = z[size_t(v) * w + u], zm = std::conj(z[size_t((h - v) % h) * w + (w - u) % w]);
                    gotA[size_t(v) * w + u] = (zu + zm) / 2.0;
                    gotB[size_t(v) * w + u] = (zu - zm) / cd(0, 2);
                }
            EXPECT_LT(relativeError(gotA, dft2(realField(a), w, h)), tol);
            EXPECT_LT(relativeError(gotB, dft2(realField(b), w, h)), tol);
        }
    }
}

// A plane whose taps all lie in row 0 has the same spectrum in every row (the
// column transforms only add zeros to it): bit for bit where the column
// length splits into small factors, to rounding otherwise (FFTW's algorithm
// for a large prime length is not exact on zeros). Taps in column 0 give the
// same in every column. The non-blind solver keeps one row and one column of
// its difference filters' spectra on the strength of it.
TEST(FFTDataContainer, TapsInOneRowGiveTheSameSpectrumInEveryRow)
{
    struct Size
    {
        int w, h;
        bool exact;
    };
    for (Path path : {Path::Library, Path::Own}) {
        choosePath(path);
        for (const Size size : {Size{7, 5, true}, Size{64, 48, true}, Size{250, 90, true}, Size{45, 2003, false}}) {
            const int w = size.w, h = size.h;
            SCOPED_TRACE(testing::Message() << (path == Path::Own ? "own " : "library ") << w << "x" << h);
            TFFTDataContainer r(w, h, true), c(w, h, true);
            r.SetPixel(0, 0, 1.0f);
            r.SetPixel(1, 0, -1.0f);
            r.SetPixel(w - 1, 0, 0.25f);
            c.SetPixel(0, 0, 1.0f);
            c.SetPixel(0, 1, -1.0f);
            c.SetPixel(0, h - 1, 0.25f);
            ASSERT_EQ(r.ForwardFFT(), 0);
            ASSERT_EQ(c.ForwardFFT(), 0);
            double rowsApart = 0, columnsApart = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const TComplex a = r.GetComplexPixel(x, y), a0 = r.GetComplexPixel(x, 0);
                    const TComplex b = c.GetComplexPixel(x, y), b0 = c.GetComplexPixel(0, y);
                    rowsApart = std::max({rowsApart, std::abs(double(a.Real) - a0.Real), std::abs(double(a.Imag) - a0.Imag)});
                    columnsApart =
                        std::max({columnsApart, std::abs(double(b.Real) - b0.Real), std::abs(double(b.Imag) - b0.Imag)});
                }
            // The spectra's values are at most 2.25 in size; on the library
            // path at 2003 rows measured 1.3e-6 apart (a few units in the
            // last place). The own FFT is exact there too.
            const double bound = size.exact || path == Path::Own ? 0.0 : 5e-6;
            EXPECT_LE(rowsApart, bound);
            EXPECT_LE(columnsApart, size.exact ? 0.0 : bound);
        }
    }
}

TEST(FFTDataContainer, ConstantPlaneGivesOneBin)
{
    const int w = 60, h = 45;
    const float c0 = 0.3f;
    for (Path path : {Path::Library, Path::Own}) {
        choosePath(path);
        TFFTDataContainer c(w, h, true);
        std::fill(c.ImageDataPtr(), c.ImageDataPtr() + c.ElementCount(), c0);
        ASSERT_EQ(c.ForwardFFT(), 0);
        EXPECT_NEAR(c.GetComplexPixel(0, 0).Real, double(c0) * w * h, 1e-6 * w * h);
        EXPECT_NEAR(c.GetComplexPixel(0, 0).Imag, 0.0, 1e-6 * w * h);
        double worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x || y)
                    worst = std::max({worst, std::abs(double(c.GetComplexPixel(x, y).Real)),
                                      std::abs(double(c.GetComplexPixel(x, y).Imag))});
        EXPECT_LT(worst, 1e-6 * w * h) << (path == Path::Own ? "own" : "library");
    }
}

TEST(FFTDataContainer, ImaginaryPlaneBeforeForwardIsIgnored)
{
    const int w = 48, h = 30;
    const auto input = randomPlane(static_cast<size_t>(w) * h, 3);
    for (Path path : {Path::Library, Path::Own}) {
        choosePath(path);
        TFFTDataContainer clean(w, h, true), dirty(w, h, true);
        fill(clean.ImageDataPtr(), input);
        fill(dirty.ImageDataPtr(), input);
        std::vector<float> garbage = randomPlane(input.size(), 4);
        garbage[5] = std::numeric_limits<float>::quiet_NaN();
        garbage[6] = std::numeric_limits<float>::infinity();
        fill(dirty.ComplexDataPtr(), garbage);
        ASSERT_EQ(clean.ForwardFFT(), 0);
        ASSERT_EQ(dirty.ForwardFFT(), 0);
        EXPECT_TRUE(sameBits(dirty.ImageDataPtr(), planeCopy(clean.ImageDataPtr(), clean.ElementCount())));
        EXPECT_TRUE(sameBits(dirty.ComplexDataPtr(), planeCopy(clean.ComplexDataPtr(), clean.ElementCount())));
    }
}

// The two paths differ by rounding only: measured 4.1e-6 norm-wise on the
// spectrum and 4.8e-6 after the round trip of 640 x 480 random data (the own
// FFT's running-product twiddles account for nearly all of it).
TEST(FFTDataContainer, PathsAgreeToRounding)
{
    const int w = 640, h = 480;
    const auto input = randomPlane(static_cast<size_t>(w) * h, 640);
    choosePath(Path::Library);
    TFFTDataContainer lib(w, h, true);
    ASSERT_TRUE(lib.UsesMathLibrary());
    choosePath(Path::Own);
    TFFTDataContainer own(w, h, true);
    ASSERT_FALSE(own.UsesMathLibrary());
    fill(lib.ImageDataPtr(), input);
    fill(own.ImageDataPtr(), input);
    ASSERT_EQ(lib.ForwardFFT(), 0);
    ASSERT_EQ(own.ForwardFFT(), 0);
    const double tol = radixTolerance(w);
    EXPECT_LT(relativeError(spectrumOf(own), spectrumOf(lib)), tol);
    ASSERT_EQ(lib.InverseFFT(), 0);
    ASSERT_EQ(own.InverseFFT(), 0);
    EXPECT_LT(planeError(own.ImageDataPtr(), planeCopy(lib.ImageDataPtr(), lib.ElementCount())), tol);
    EXPECT_LT(planeError(lib.ImageDataPtr(), input), 1e-6);
}

TEST(FFTDataContainer, LargePrimeSideOnBothPaths)
{
    // 20173 is a prime above the own FFT's limit.
    const int w = 20173, h = 3;
    const auto input = randomPlane(static_cast<size_t>(w) * h, 20173);
    const auto imag = randomPlane(input.size(), 5);

    choosePath(Path::Library);
    {
        TFFTDataContainer c(w, h, true);
        ASSERT_TRUE(c.UsesMathLibrary());
        fill(c.ImageDataPtr(), input);
        ASSERT_EQ(c.ForwardFFT(), 0);
        // A few bins by direct sums over the whole field.
        const auto field = realField(input);
        double norm = 0;
        for (float v : input)
            norm += double(v) * v;
        norm = std::sqrt(norm);
        for (auto [u, v] : {std::pair{0, 0}, {1, 0}, {777, 1}, {20172, 2}}) {
            cd want = 0;
            for (int y = 0; y < h; ++y) {
                std::vector<cd> row(field.begin() + int64_t(y) * w, field.begin() + int64_t(y + 1) * w);
                const double a = -2.0 * std::numbers::pi * double(v) * y / h;
                want += dftBin(row, u) * cd(std::cos(a), std::sin(a));
            }
            const TComplex got = c.GetComplexPixel(u, v);
            EXPECT_LT(std::abs(cd(got.Real, got.Imag) - want) / norm, 1e-5) << u << "," << v;
        }
        ASSERT_EQ(c.InverseFFT(), 0);
        EXPECT_LT(planeError(c.ImageDataPtr(), input), 1e-6); // measured 3e-7
    }

    choosePath(Path::Own);
    {
        TFFTDataContainer c(w, h, true);
        ASSERT_FALSE(c.UsesMathLibrary());
        fill(c.ImageDataPtr(), input);
        fill(c.ComplexDataPtr(), imag);
        oitest::LogCapture log;
        EXPECT_EQ(c.ForwardFFT(), -1);
        EXPECT_EQ(log.lines(), QStringList{kForwardLine});
        EXPECT_TRUE(sameBits(c.ImageDataPtr(), input));
        EXPECT_TRUE(sameBits(c.ComplexDataPtr(), imag));
        log.clear();
        EXPECT_EQ(c.InverseFFT(), -1);
        EXPECT_EQ(log.lines(), QStringList{kInverseLine});
        EXPECT_TRUE(sameBits(c.ImageDataPtr(), input));
        EXPECT_TRUE(sameBits(c.ComplexDataPtr(), imag));
        EXPECT_TRUE(log.boxes().isEmpty());
    }
}

TEST(FFTDataContainer, SettingDecidesThePathSilently)
{
    struct Case
    {
        std::optional<QString> value; // nullopt: no key
        bool library;
    };
    const Case cases[] = {
        {QStringLiteral("1"), true},    {QStringLiteral("0"), false},  {QStringLiteral("0x0"), false},
        {QStringLiteral("0x1A"), true}, {QStringLiteral("-3"), true},  {QStringLiteral(""), true},
        {QStringLiteral("abc"), true},  {QStringLiteral("0x"), true},  {std::nullopt, true},
    };
    oitest::LogCapture log;
    for (const Case &c : cases) {
        setFastFFTSetting(c.value);
        TFFTDataContainer fft(8, 8, true);
        EXPECT_EQ(fft.UsesMathLibrary(), c.library) << (c.value ? c.value->toStdString() : "(no key)");
    }
    // No settings file at all: the library.
    QFile::remove(oi::settingsFilePath());
    TFFTDataContainer fft(8, 8, true);
    EXPECT_TRUE(fft.UsesMathLibrary());
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(log.boxes().isEmpty());
}

TEST(FFTDataContainer, LibraryComesFromTheExecutableFolderOnly)
{
    EXPECT_EQ(TFFTDataContainer::MathLibraryPath(), oitest::outputDir() + QStringLiteral("/libOIMath64.so"));
    TFFTDataContainer beside(4, 4, true);
    EXPECT_TRUE(beside.UsesMathLibrary());
}

// A library that is missing, not a library, or lacks the split pair: the own
// FFT, silently. One whose split pair fails: the line, then the own FFT.
TEST(FFTDataContainer, UnusableLibraryFallsBackToOwnFFT)
{
    QTemporaryDir empty, bogus;
    QFile junk(bogus.path() + QStringLiteral("/libOIMath64.so"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a shared library\n");
    junk.close();

    const int w = 30, h = 20;
    const auto input = randomPlane(static_cast<size_t>(w) * h, 30);
    // The own path's results, to compare with.
    choosePath(Path::Own);
    TFFTDataContainer reference(w, h, true);
    fill(reference.ImageDataPtr(), input);
    ASSERT_EQ(reference.ForwardFFT(), 0);
    const auto ownRe = planeCopy(reference.ImageDataPtr(), reference.ElementCount());
    const auto ownIm = planeCopy(reference.ComplexDataPtr(), reference.ElementCount());
    ASSERT_EQ(reference.InverseFFT(), 0);
    const auto ownBack = planeCopy(reference.ImageDataPtr(), reference.ElementCount());

    setFastFFTSetting(std::nullopt); // library on
    for (const QString &dir : {empty.path(), bogus.path(), QStringLiteral(OI_STUB_DIR "/nosplit")}) {
        LibraryFolder folder(dir);
        oitest::LogCapture log;
        TFFTDataContainer c(w, h, true);
        EXPECT_FALSE(c.UsesMathLibrary()) << dir.toStdString();
        fill(c.ImageDataPtr(), input);
        EXPECT_EQ(c.ForwardFFT(), 0);
        EXPECT_TRUE(sameBits(c.ImageDataPtr(), ownRe));
        EXPECT_TRUE(log.lines().isEmpty()) << dir.toStdString();
        EXPECT_TRUE(log.boxes().isEmpty());
    }

    LibraryFolder folder(QStringLiteral(OI_STUB_DIR "/failing"));
    oitest::LogCapture log;
    TFFTDataContainer c(w, h, true);
    ASSERT_TRUE(c.UsesMathLibrary());
    fill(c.ImageDataPtr(), input);
    EXPECT_EQ(c.ForwardFFT(), 0);
    EXPECT_EQ(log.lines(), QStringList{kForwardLine});
    EXPECT_TRUE(sameBits(c.ImageDataPtr(), ownRe));
    EXPECT_TRUE(sameBits(c.ComplexDataPtr(), ownIm));
    log.clear();
    EXPECT_EQ(c.InverseFFT(), 0);
    EXPECT_EQ(log.lines(), QStringList{kInverseLine});
    EXPECT_TRUE(sameBits(c.ImageDataPtr(), ownBack));
}

TEST(FFTDataContainer, ContainerWithoutImaginaryPlaneRefuses)
{
    for (Path path : {Path::Library, Path::Own}) {
        choosePath(path);
        TFFTDataContainer c(8, 8, false);
        c.SetPixel(1, 1, 2.0f);
        oitest::LogCapture log;
        EXPECT_EQ(c.ForwardFFT(), -1);
        EXPECT_EQ(c.InverseFFT(), -1);
        EXPECT_EQ(log.lines(), (QStringList{kForwardLine, kInverseLine}));
        EXPECT_EQ(c.GetPixel(1, 1), 2.0f);
    }
}

// Several workers, each creating and transforming its own containers at the
// same time (the own path shares the thread pool, the library path its
// planner), get what one worker alone gets: bit for bit on the own path,
// whose lanes never mix; within rounding on the library path, where FFTW may
// pick another algorithm.
TEST(FFTDataContainer, WorkersTransformTheirOwnContainersAtOnce)
{
    struct Job
    {
        int w, h;
        std::vector<float> input, spectrumRe, spectrumIm, back;
    };
    const int sizes[][2] = {{64, 48}, {37, 29}, {100, 7}, {13, 111}, {210, 30}, {1, 90}, {45, 45}, {128, 1}};
    for (Path path : {Path::Own, Path::Library}) {
        choosePath(path);
        std::vector<Job> solo;
        unsigned seed = 400;
        for (auto s : sizes) {
            Job j{s[0], s[1], randomPlane(size_t(s[0]) * s[1], seed++), {}, {}, {}};
            TFFTDataContainer c(j.w, j.h, true);
            ASSERT_EQ(c.UsesMathLibrary(), path == Path::Library);
            fill(c.ImageDataPtr(), j.input);
            ASSERT_EQ(c.ForwardFFT(), 0);
            j.spectrumRe = planeCopy(c.ImageDataPtr(), c.ElementCount());
            j.spectrumIm = planeCopy(c.ComplexDataPtr(), c.ElementCount());
            ASSERT_EQ(c.InverseFFT(), 0);
            j.back = planeCopy(c.ImageDataPtr(), c.ElementCount());
            solo.push_back(std::move(j));
        }
        constexpr int kRounds = 6;
        std::vector<std::vector<float>> re(solo.size()), im(solo.size()), back(solo.size());
        std::vector<int> status(solo.size(), 0);
        std::vector<std::thread> workers;
        for (size_t t = 0; t < solo.size(); ++t)
            workers.emplace_back([&, t] {
                const Job &j = solo[t];
                for (int round = 0; round < kRounds; ++round) {
                    TFFTDataContainer c(j.w, j.h, true);
                    fill(c.ImageDataPtr(), j.input);
                    status[t] |= c.ForwardFFT();
                    re[t] = planeCopy(c.ImageDataPtr(), c.ElementCount());
                    im[t] = planeCopy(c.ComplexDataPtr(), c.ElementCount());
                    status[t] |= c.InverseFFT();
                    back[t] = planeCopy(c.ImageDataPtr(), c.ElementCount());
                }
            });
        for (auto &w : workers)
            w.join();
        for (size_t t = 0; t < solo.size(); ++t) {
            const Job &j = solo[t];
            EXPECT_EQ(status[t], 0) << j.w << "x" << j.h;
            if (path == Path::Own) {
                EXPECT_TRUE(sameBits(re[t].data(), j.spectrumRe)) << j.w << "x" << j.h;
                EXPECT_TRUE(sameBits(im[t].data(), j.spectrumIm)) << j.w << "x" << j.h;
                EXPECT_TRUE(sameBits(back[t].data(), j.back)) << j.w << "x" << j.h;
            } else {
                // Relative to the spectrum's size: measured below 1e-6.
                EXPECT_LT(planeError(re[t].data(), j.spectrumRe), 1e-5) << j.w << "x" << j.h;
                EXPECT_LT(planeError(back[t].data(), j.back), 1e-5) << j.w << "x" << j.h;
            }
        }
    }
}
