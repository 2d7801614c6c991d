// Random and truncated inputs for the readers of outside data (FITS files,
// hand-edited presets) and absurd parameters for the kernel builders: no
// crash, no read or write outside a buffer (run it in the sanitizer build),
// and results that keep their promises. Seeded, so every run is the same.
#include "common/FitsWriter.h"
#include "common/TestSupport.h"
#include "core/Antialias.h"
#include "core/Crop.h"
#include "core/DataContainer.h"
#include "core/FFTDataContainer.h"
#include "core/FITS.h"
#include "core/FImage.h"
#include "core/PSF.h"
#include "core/PSFDataContainer.h"
#include "core/PresetsHelper.h"
#include "platform/ZeroAlloc.h"
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <cfloat>
#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>

using oitest::FitsWriter;

namespace {

// Loads the file; a success must come with a bitmap of an acceptable size,
// a refusal without one.
void loadChecked(const QString &path, const char *what, int iteration)
{
    int count = 0;
    QStringList cards;
    FIBITMAP *bitmap = reinterpret_cast<FIBITMAP *>(1);
    IsFITSFile(path);
    const int rc = LoadFITSImage(path, count, cards, bitmap);
    ASSERT_TRUE(rc == 1 || rc == -1) << what << " " << iteration;
    if (rc == 1) {
        ASSERT_NE(bitmap, nullptr) << what << " " << iteration;
        const qint64 pixels = qint64(FreeImage_GetWidth(bitmap)) * FreeImage_GetHeight(bitmap);
        EXPECT_GT(pixels, 0);
        EXPECT_LT(pixels * 4, qint64(1) << 31);
        FreeImage_Unload(bitmap);
    } else {
        ASSERT_EQ(bitmap, nullptr) << what << " " << iteration;
    }
}

// Boxes and log lines are recorded, never shown; files go to a temporary
// folder.
class BadInputFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    oitest::LogCapture log;
    QTemporaryDir dir;
};

} // namespace

TEST_F(BadInputFiles, FitsFilesTruncatedMutatedAndWithAbsurdHeaders)
{
    const QString path = dir.filePath(QStringLiteral("fuzz.fits"));
    std::mt19937 rng(1234);
    const std::vector<QByteArray> bases = {
        FitsWriter().primary(16, 7, 5).value("BZERO", 32768).end().int16Data(std::vector<int16_t>(35, 100)).bytes(),
        FitsWriter().primary(-32, 7, 5).value("BSCALE", "2.0").end().floatData(std::vector<float>(35, 0.5f)).bytes(),
    };
    int it = 0;
    for (const QByteArray &base : bases) {
        for (int len = 0; len <= base.size(); len += (len < 3000 ? 7 : 97)) {
            oitest::writeBytes(path, base.left(len));
            loadChecked(path, "truncated", it++);
        }
        // Mostly in the header (its first six cards), sometimes anywhere.
        for (int k = 0; k < 200; ++k) {
            QByteArray b = base;
            const int mutations = 1 + int(rng() % 8);
            for (int j = 0; j < mutations; ++j) {
                const int pos = int(rng() % (rng() % 2 ? 480u : unsigned(b.size())));
                b[pos] = char(rng() % 2 ? rng() % 256 : " 0123456789-+ED.=/'"[rng() % 19]);
            }
            oitest::writeBytes(path, b);
            loadChecked(path, "mutated", it++);
        }
    }
    const char *values[] = {"-1", "0", "1", "3", "100000", "2147483647", "2147483648", "-2147483648",
                            "abc", "", "46341", "1.5D+00", "nan", "inf", "+5"};
    for (const char *w : values)
        for (const char *h : values)
            for (const char *naxis : {"1", "2", "3"})
                for (const char *bitpix : {"16", "-32"}) {
                    oitest::writeBytes(path, FitsWriter()
                                        .value("SIMPLE", "T")
                                        .value("BITPIX", bitpix)
                                        .value("NAXIS", naxis)
                                        .value("NAXIS1", w)
                                        .value("NAXIS2", h)
                                        .value("BSCALE", h)
                                        .value("BZERO", w)
                                        .end()
                                        .int16Data(std::vector<int16_t>(200, -5))
                                        .bytes());
                    loadChecked(path, "header values", it++);
                }
    for (int k = 0; k < 100; ++k) {
        QByteArray b = FitsWriter().value("SIMPLE", "T").bytes();
        const int n = int(rng() % 20000);
        for (int j = 0; j < n; ++j)
            b.append(char(rng() % 256));
        oitest::writeBytes(path, b);
        loadChecked(path, "random after SIMPLE", it++);
    }
    // Through the image container: a refused file keeps the current image.
    TFImage image;
    ASSERT_TRUE(image.NewImage(3, 2));
    for (int k = 0; k < 30; ++k) {
        QByteArray b = bases[k % 2];
        b[int(rng() % 400)] = char(rng() % 256);
        b.truncate(int(rng() % b.size()));
        oitest::writeBytes(path, b);
        if (image.OpenFileNoDisplay(path) != 0) {
            EXPECT_EQ(image.Width(), 3);
            EXPECT_EQ(image.Height(), 2);
        } else {
            image.NewImage(3, 2);
        }
    }
}

TEST_F(BadInputFiles, HandEditedPresetFiles)
{
    const QString path = dir.filePath(QStringLiteral("fuzz.op1"));
    std::mt19937 rng(99);
    const QByteArray base = "[Preset Name]\r\nName=Strong\r\n[Preset Type]\r\nType=1\r\n[Preset Data]\r\n"
                            "Decon Method=1\r\nIterations=25\r\nBlur Kernel=2\r\nBlur Kernel Size=2.5\r\n"
                            "Blur Kernel Angle=30\r\nDecon Strength=0.300000011920929\r\nSmoothing=0\r\n"
                            "AutoUpdate=1\r\nDering=0\r\nDamping Factor=1e-05\r\nDamping=1\r\nAggressive=0\r\n";
    auto floatsFinite = [](const TDeconvolutionPreset &p) {
        return std::isfinite(p.BlurKernelSize) && std::isfinite(p.BlurKernelAngle) && std::isfinite(p.DeconStrength)
               && std::isfinite(p.Smoothing) && std::isfinite(p.DampingFactor);
    };
    for (int len = 0; len <= base.size(); ++len) {
        oitest::writeBytes(path, base.left(len));
        TDeconvolutionPreset p;
        EXPECT_TRUE(LoadDeconvolutionPreset(QString(), path, p));
        EXPECT_TRUE(floatsFinite(p));
        ReadPresetName(path);
    }
    const QByteArray tokens[] = {"[", "]", "=", "\r\n", "\n", "\r", "0x", "-", "1e400", "nan", "inf", ",", ".",
                                 "Preset Data", "Iterations", "Decon Method", "\xff", "\xc3", ";", "#", "$", "Name",
                                 QByteArray(1, '\0')};
    for (int k = 0; k < 600; ++k) {
        QByteArray b = base;
        const int mutations = 1 + int(rng() % 10);
        for (int j = 0; j < mutations; ++j) {
            const int pos = int(rng() % (b.size() + 1));
            if (rng() % 2)
                b.insert(pos, tokens[rng() % std::size(tokens)]);
            else if (pos < b.size())
                b[pos] = char(rng() % 256);
        }
        oitest::writeBytes(path, b);
        TDeconvolutionPreset p;
        ASSERT_TRUE(LoadDeconvolutionPreset(QString(), path, p)) << k;
        EXPECT_TRUE(floatsFinite(p)) << k;
        TMultiscalePreset m;
        ASSERT_TRUE(LoadMultiscalePreset(QString(), path, m)) << k;
        EXPECT_TRUE(std::isfinite(m.Exposure) && std::isfinite(m.Strength)) << k;
        // What was read saves and reads back the same.
        if (k % 10 == 0) {
            ASSERT_EQ(SaveDeconvolutionPreset(QString(), path, p), path) << k;
            TDeconvolutionPreset again;
            ASSERT_TRUE(LoadDeconvolutionPreset(QString(), path, again));
            EXPECT_EQ(again.Iterations, p.Iterations) << k;
            EXPECT_EQ(again.DeconMethod, p.DeconMethod) << k;
            EXPECT_EQ(again.BlurKernelSize, p.BlurKernelSize) << k;
            EXPECT_EQ(again.Dering, p.Dering) << k;
        }
    }
    EXPECT_TRUE(log.boxes().isEmpty());
}

TEST(BadInputFuzz, KernelsLinesAndCropsWithAbsurdParameters)
{
    oitest::LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float widths[] = {0.0f, -1.0f, nan, INFINITY, 1e-30f, 0.01f, 1.0f, 3.0f, 1e6f, 1e30f, FLT_MAX, -FLT_MAX};
    const float angles[] = {0.0f, 30.0f, -45.0f, 1e30f, nan, INFINITY};
    const int sizes[][2] = {{1, 1}, {2, 2}, {1, 7}, {7, 1}, {9, 9}, {16, 3}};
    for (auto size : sizes)
        for (int type = PSF_GAUSSIAN; type <= PSF_CAUCHY; ++type)
            for (float w : widths)
                for (float a : angles)
                    for (bool centre : {false, true}) {
                        TPSFDataContainer psf(size[0], size[1], true);
                        if (psf.CreatePSF(TPSFType(type), w, a, centre) != 0)
                            continue;
                        double sum = 0;
                        for (int64_t i = 0; i < psf.ElementCount(); ++i) {
                            const float v = psf.ImageDataPtr()[i];
                            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f) << type << " " << w << " " << a;
                            sum += v;
                        }
                        if (type != PSF_AUTOMATIC && type != PSF_SCRIPT) {
                            ASSERT_NEAR(sum, 1.0, 1e-4) << type << " " << w << " " << a << " " << size[0] << "x" << size[1];
                        }
                    }
    for (int n : {-1, 0, 1, 2, 85})
        for (float w : widths) {
            CreateGaussianPSFPreview(n, n, w);
            CreateExponentialPSFPreview(n, n, w);
            CreateCauchyPSFPreview(n, n, w);
            const int radius = std::isfinite(w) && std::fabs(w) < 2e9f ? int(w) : (w > 0 ? INT_MAX : INT_MIN);
            CreateOutOfFocusPSFPreview(n, n, radius);
            for (float a : angles)
                CreateMotionBlurPSFPreview(n, n, radius, a);
        }
    const double coords[] = {-1e300, -1e30, -70000.5, -3.5, -0.5, 0, 0.49, 2.5, 4.0, 70000, 1e30,
                             std::numeric_limits<double>::quiet_NaN(), INFINITY};
    TDataContainer plane(5, 4, false);
    auto canvas = oi::Bitmap24::create(5, 4);
    ASSERT_TRUE(canvas);
    for (double x1 : coords)
        for (double y1 : coords)
            for (double x2 : {-1e30, 0.3, 3.7, 1e30})
                for (double y2 : {-2.5, 1.5, 1e300}) {
                    DrawAntialiasedLineToData(plane, x1, y1, x2, y2, 1.0f);
                    DrawAntialiasedLine(*canvas, x1, y1, x2, y2, MakeColor(255, 255, 255));
                }
    for (int64_t i = 0; i < plane.ElementCount(); ++i)
        EXPECT_TRUE(plane.ImageDataPtr()[i] >= 0.0f && plane.ImageDataPtr()[i] <= 1.0f);
    for (int w : {1, 2, 7})
        for (int h : {1, 5}) {
            TDataContainer source(w, h, false);
            int padX = -1, padY = -1;
            ASSERT_TRUE(PadForFFT(source, padX, padY));
            for (int left : {INT_MIN, -100, 0, 1, INT_MAX})
                for (int top : {INT_MIN, -1, 3, INT_MAX})
                    ASSERT_TRUE(CropToFFTContainer(source, left, top, 4, 3));
        }
}

namespace {

// A 61 x 47 colour picture with edges and noise, so every encoder has work.
FIBITMAP *samplePicture()
{
    FIBITMAP *b = FreeImage_Allocate(61, 47, 24);
    std::mt19937 rng(77);
    for (int y = 0; y < 47; ++y) {
        BYTE *line = FreeImage_GetScanLine(b, y);
        for (int x = 0; x < 61; ++x) {
            line[3 * x + FI_RGBA_RED] = BYTE(x * 4);
            line[3 * x + FI_RGBA_GREEN] = BYTE((x / 8 + y / 8) % 2 ? 220 : 30);
            line[3 * x + FI_RGBA_BLUE] = BYTE(rng() % 256);
        }
    }
    return b;
}

QByteArray encoded(FREE_IMAGE_FORMAT fif, FIBITMAP *picture)
{
    FIBITMAP *source = picture;
    if (fif == FIF_HDR || fif == FIF_EXR)
        source = FreeImage_ConvertToRGBF(picture);
    QByteArray out;
    FIMEMORY *mem = FreeImage_OpenMemory(nullptr, 0);
    BYTE *data = nullptr;
    DWORD size = 0;
    if (source && FreeImage_SaveToMemory(fif, source, mem, 0) && FreeImage_AcquireMemory(mem, &data, &size))
        out = QByteArray(reinterpret_cast<const char *>(data), int(size));
    FreeImage_CloseMemory(mem);
    if (source && source != picture)
        FreeImage_Unload(source);
    return out;
}

} // namespace

// Every kind of file the image library writes, cut short at several lengths,
// random bytes under an image's extension, and headers declaring pictures no
// computer holds: each failed open shows exactly one box (naming the file
// unless the format itself was not recognised) and keeps the image shown.
TEST_F(BadInputFiles, ImageFilesCutShortOrOversizedShowOneBoxAndKeepTheImage)
{
    const QString unrecognised = QStringLiteral("This file could not be opened because it is in an unrecognized format.");
    TFImage image;
    ASSERT_TRUE(image.NewImage(3, 2));
    ASSERT_GE(image.CreateDisplayBitmap(), 0);
    auto check = [&](const QString &path, const QByteArray &bytes, const std::string &what) {
        SCOPED_TRACE(what);
        oitest::writeBytes(path, bytes);
        log.clear();
        const auto display = image.DisplayBitmap();
        if (image.OpenFile(path) == 0) {
            // Some formats decode what is there; that is a real picture,
            // and a reader that said the file ended early or held corrupt
            // data has the user told so, once.
            EXPECT_TRUE(log.boxes().isEmpty() || log.boxes() == QStringList{OpenDamagedPartMessage(path)})
                << log.boxes().join('|').toStdString();
            ASSERT_TRUE(image.NewImage(3, 2));
            ASSERT_GE(image.CreateDisplayBitmap(), 0);
            return;
        }
        ASSERT_EQ(log.boxes().size(), 1) << log.boxes().join('|').toStdString();
        const QString box = log.boxes().front();
        if (box != unrecognised)
            EXPECT_TRUE(box.startsWith(QStringLiteral("Could not open ") + path + QStringLiteral(": "))) << box.toStdString();
        EXPECT_EQ(image.Width(), 3);
        EXPECT_EQ(image.Height(), 2);
        EXPECT_EQ(image.DisplayBitmap(), display);
    };

    FIBITMAP *picture = samplePicture();
    int formats = 0;
    for (int f = 0; f < FreeImage_GetFIFCount(); ++f) {
        const auto fif = FREE_IMAGE_FORMAT(f);
        if (!FreeImage_FIFSupportsReading(fif) || !FreeImage_FIFSupportsWriting(fif))
            continue;
#if defined(__SANITIZE_ADDRESS__)
        // The system's JPEG-XR encoder copies between overlapping buffers,
        // which the address sanitizer stops; the program never writes that
        // format, so only the plain build makes (and cuts) such files.
        if (fif == FIF_JXR)
            continue;
#endif
        const QByteArray whole = encoded(fif, picture);
        if (whole.isEmpty())
            continue; // this encoder takes no 24-bit picture
        ++formats;
        const QString path = dir.filePath(QStringLiteral("cut.") + QString::fromLatin1(FreeImage_GetFormatFromFIF(fif)).toLower());
        const std::string name = FreeImage_GetFormatFromFIF(fif);
        for (int percent = 1; percent < 100; percent += 7)
            check(path, whole.left(int(qint64(whole.size()) * percent / 100)), name + " cut at " + std::to_string(percent) + "%");
        // The checks before decoding refuse no whole file.
        oitest::writeBytes(path, whole);
        EXPECT_EQ(image.OpenFile(path), 0) << name;
        ASSERT_TRUE(image.NewImage(3, 2));
        ASSERT_GE(image.CreateDisplayBitmap(), 0);
    }
    FreeImage_Unload(picture);
    EXPECT_GE(formats, 8);

    std::mt19937 rng(5);
    QByteArray noise(4096, '\0');
    for (char &c : noise)
        c = char(rng() % 256);
    for (const char *ext : {"jpg", "png", "tif", "bmp", "exr", "fits"})
        check(dir.filePath(QStringLiteral("noise.") + QLatin1String(ext)), noise, std::string("random bytes .") + ext);
    check(dir.filePath(QStringLiteral("words.png")), QByteArray("not a picture at all\n"), "text");

    // A BMP header declaring 100000 x 100000 pixels over 100 bytes: refused
    // before anything is allocated, and said to be too large.
    QByteArray bmp(54, '\0');
    auto put32 = [&](int at, uint32_t v) { std::memcpy(bmp.data() + at, &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, 154);
    put32(10, 54);
    put32(14, 40);
    put32(18, 100000);
    put32(22, 100000);
    bmp[26] = 1;
    bmp[28] = 24;
    bmp.append(QByteArray(100, '\x11'));
    const QString huge = dir.filePath(QStringLiteral("huge.bmp"));
    check(huge, bmp, "100000 x 100000 header");
    EXPECT_EQ(log.boxes(), QStringList{QStringLiteral("Could not open ") + huge
                                       + QStringLiteral(": the image (100000 x 100000 pixels) is too large for this "
                                                        "computer's memory.")});
}

// The memory ceiling refuses what cannot fit and nothing that can: a small
// picture opens under the machine's ceiling and is refused, with the too-large
// box, under a ceiling below its float image.
TEST_F(BadInputFiles, MemoryCeilingRefusesOnlyWhatCannotFit)
{
    FIBITMAP *picture = samplePicture();
    const QString path = dir.filePath(QStringLiteral("small.png"));
    oitest::writeBytes(path, encoded(FIF_PNG, picture));
    FreeImage_Unload(picture);
    // A 6000 x 4000 photo takes 0.4 GB as floats plus display bitmaps; any
    // machine that runs these tests holds that.
    EXPECT_GT(oi::memoryCeilingBytes(), uint64_t(6000) * 4000 * 18);

    TFImage image;
    EXPECT_EQ(image.OpenFile(path), 0);
    EXPECT_TRUE(log.boxes().isEmpty());
    oi::setMemoryCeilingForTests(61 * 47 * 12); // the float image alone, no display bitmaps
    log.clear();
    EXPECT_EQ(image.OpenFile(dir.filePath(QStringLiteral("small.png"))), -1);
    oi::setMemoryCeilingForTests(0);
    EXPECT_EQ(log.boxes(), QStringList{QStringLiteral("Could not open ") + path
                                       + QStringLiteral(": the image (61 x 47 pixels) is too large for this "
                                                        "computer's memory.")});
    EXPECT_EQ(image.Width(), 61);

    // A FITS file goes through its own reader, with the same ceiling.
    const QString fits = dir.filePath(QStringLiteral("small.fits"));
    oitest::writeBytes(fits, FitsWriter().primary(16, 8, 6).end().int16Data(std::vector<int16_t>(48, 7)).bytes());
    EXPECT_EQ(image.OpenFile(fits), 0);
    oi::setMemoryCeilingForTests(8 * 6 * 12);
    log.clear();
    EXPECT_EQ(image.OpenFile(fits), -1);
    oi::setMemoryCeilingForTests(0);
    EXPECT_EQ(log.boxes(), QStringList{QStringLiteral("Could not open ") + fits
                                       + QStringLiteral(": the image (8 x 6 pixels) is too large for this "
                                                        "computer's memory.")});
    EXPECT_EQ(image.Width(), 8);
}
