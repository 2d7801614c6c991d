// Opening files through the decoder process (read into memory, decoded in
// the decoder, pixels mapped from shared memory) against decoding them in
// this process as the program once did (the same readers, conversion and
// reading steps), for a 24 MP JPEG, a 16-bit TIFF, a PNG and a float EXR made
// here. Afterwards it prints each ratio (fastest and median of the
// repetitions) and the program's peak memory during one open of each,
// against the image plus one copy of the file.
//   build/bin/decoder_bench --benchmark_repetitions=5
#include "bench/BenchSupport.h"
#include "core/DecoderGuards.h"
#include "core/FImage.h"

#include <FreeImage.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The reading steps run in this process: the anchor.
class InProcess : public TFImage
{
public:
    static FIBITMAP *load(const QString &file)
    {
        const QByteArray name = QFile::encodeName(file);
        const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
        const int flags = fif == FIF_JPEG ? JPEG_ACCURATE : 0;
        if (FreeImage_FIFSupportsNoPixels(fif)) {
            FIBITMAP *header = fif == FIF_EXR ? oi::loadGuarded(fif, file, flags | FIF_LOAD_NOPIXELS)
                                              : FreeImage_Load(fif, name.constData(), flags | FIF_LOAD_NOPIXELS);
            if (!header)
                return nullptr;
            FreeImage_Unload(header);
        }
        FIBITMAP *loaded = fif == FIF_EXR ? oi::loadGuarded(fif, file, flags) : FreeImage_Load(fif, name.constData(), flags);
        if (!loaded)
            return nullptr;
        const FREE_IMAGE_TYPE type = FreeImage_GetImageType(loaded);
        FIBITMAP *converted = FreeImage_ConvertToRGBF(loaded);
        FreeImage_Unload(loaded);
        if (converted && (type == FIT_RGBF || type == FIT_RGBAF))
            NormalizeToUnitRange(converted);
        if (converted)
            ReadNonFiniteAsZeroOrOne(converted, file);
        return converted;
    }
};

struct Sample {
    const char *label;
    FREE_IMAGE_FORMAT fif;
    FREE_IMAGE_TYPE type;
    int bpp, width, height, flags;
    const char *name;
};

const Sample kSamples[] = {
    {"JPEG 6000x4000 (24 MP)", FIF_JPEG, FIT_BITMAP, 24, 6000, 4000, 90, "photo.jpg"},
    {"TIFF 16-bit 4000x3000", FIF_TIFF, FIT_RGB16, 48, 4000, 3000, TIFF_DEFLATE, "photo16.tif"},
    {"PNG 4000x3000", FIF_PNG, FIT_BITMAP, 24, 4000, 3000, PNG_DEFAULT, "photo.png"},
    {"EXR float 4000x3000", FIF_EXR, FIT_RGBF, 96, 4000, 3000, EXR_DEFAULT, "photo.exr"},
};

// A photograph-like picture: smooth gradients with a little texture, so the
// compressed formats compress as photos do.
QString sampleFile(const Sample &s)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(s.name));
    if (QFileInfo::exists(path))
        return path;
    FIBITMAP *dib = FreeImage_AllocateT(s.type, s.width, s.height, s.bpp);
    for (int y = 0; y < s.height; ++y) {
        BYTE *row = FreeImage_GetScanLine(dib, y);
        for (int x = 0; x < s.width; ++x) {
            const float r = 0.5f + 0.4f * std::sin(x * 0.003f + y * 0.001f);
            const float g = 0.5f + 0.4f * std::cos(y * 0.004f - x * 0.0007f);
            const float b = float(((x * 7 + y * 13) % 97) / 97.0 * 0.2 + 0.3);
            if (s.type == FIT_BITMAP) {
                row[3 * x + FI_RGBA_RED] = BYTE(r * 255);
                row[3 * x + FI_RGBA_GREEN] = BYTE(g * 255);
                row[3 * x + FI_RGBA_BLUE] = BYTE(b * 255);
            } else if (s.type == FIT_RGB16) {
                reinterpret_cast<FIRGB16 *>(row)[x] = FIRGB16{WORD(r * 65535), WORD(g * 65535), WORD(b * 65535)};
            } else {
                reinterpret_cast<FIRGBF *>(row)[x] = FIRGBF{r * 3.0f, g, b};
            }
        }
    }
    if (!FreeImage_Save(s.fif, dib, QFile::encodeName(path).constData(), s.flags))
        std::abort();
    FreeImage_Unload(dib);
    return path;
}

void BM_InProcess(benchmark::State &state, const Sample *s)
{
    const QString file = sampleFile(*s);
    for (auto _ : state) {
        FIBITMAP *b = InProcess::load(file);
        if (!b)
            state.SkipWithError("decode failed");
        FreeImage_Unload(b);
    }
}

void BM_DecoderProcess(benchmark::State &state, const Sample *s)
{
    const QString file = sampleFile(*s);
    for (auto _ : state) {
        TFImage image;
        if (image.OpenFileNoDisplay(file) != 0)
            state.SkipWithError("open failed");
    }
}

const bool registered = [] {
    for (const Sample &s : kSamples) {
        benchmark::RegisterBenchmark((std::string("BM_InProcess/") + s.name).c_str(), BM_InProcess, &s)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string("BM_DecoderProcess/") + s.name).c_str(), BM_DecoderProcess, &s)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
    }
    return true;
}();

int64_t statusKiB(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(std::strlen(key)));
    return -1;
}

// The program's peak resident memory during one open, above what it held
// before, against the image's float pixels plus one copy of the file. The
// pixels live in the decoder's shared memory, mapped here, so they count once
// (and only as the program touches them).
void printPeakMemory(const Sample &s)
{
    const QString file = sampleFile(s);
    std::ofstream("/proc/self/clear_refs") << "5"; // restarts the peak count
    const int64_t before = statusKiB("VmRSS:");
    {
        TFImage image;
        if (image.OpenFileNoDisplay(file) != 0)
            return;
        const int64_t peak = statusKiB("VmHWM:") - before;
        const double image_ = double(s.width) * s.height * 12 / 1024;
        const double bytes = double(QFileInfo(file).size()) / 1024;
        std::printf("%s: peak %.1f MiB during the open; image %.1f MiB + file %.1f MiB = %.1f MiB (%.2fx)\n", s.label,
                    peak / 1024.0, image_ / 1024, bytes / 1024, (image_ + bytes) / 1024, peak / (image_ + bytes));
    }
}

} // namespace

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        for (const Sample &s : kSamples) {
            const std::string in = std::string("BM_InProcess/") + s.name;
            const std::string out = std::string("BM_DecoderProcess/") + s.name;
            const double fastIn = r.of(in.c_str()), fastOut = r.of(out.c_str());
            const double medIn = r.median(in.c_str()), medOut = r.median(out.c_str());
            if (fastIn > 0 && fastOut > 0)
                // Times are in milliseconds.
                std::printf("%s: decoder process / in-process %.3f fastest, %.3f median (%.0f ms against %.0f ms); "
                            "target at most %.3f (1.15 x in-process + 20 ms)\n",
                            s.label, fastOut / fastIn, medOut / medIn, fastOut, fastIn, 1.15 + 20.0 / fastIn);
        }
        for (const Sample &s : kSamples)
            printPeakMemory(s);
    });
}
