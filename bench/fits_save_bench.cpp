// Loading a FITS file against reading its bytes alone, and the 48-bit
// conversion for saving against one memcpy of the float pixels.
//   build/bin/fits_save_bench   (prints both ratios after the table)
#include "core/FITS.h"
#include "core/FImage.h"
#include "bench/BenchSupport.h"
#include "tests/common/FitsWriter.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFitsSide = 4096;
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The using-declaration makes ConvertTo48Bit public here, so the benchmark can call it directly;
// the class adds no state of its own.
class SavingImage : public TFImage
{
public:
    using TFImage::ConvertTo48Bit;
};

// Writes the test file on the first call and returns the same path afterwards. The folder is a
// static declared before the path, because the path's initialiser uses it, and it has to outlive
// every benchmark that reads the file.
const QString &fitsFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("bench16.fits"));
        std::vector<int16_t> data(size_t(kFitsSide) * kFitsSide);
        // Bits 16 to 31 of the product become the sample, which scatters neighbouring values. For
        // i = 1 the product is 0x9E3779B1, the kept bits are 0x9E37 = 40503, and as int16_t that
        // is -25033.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = int16_t((i * 2654435761u) >> 16);
        // BZERO shifts the signed samples into the unsigned 16-bit range: a stored -25033 stands
        // for 7735.
        if (!oitest::FitsWriter().primary(16, kFitsSide, kFitsSide).value("BZERO", 32768).end().int16Data(data).write(p))
            std::abort();
        return p;
    }();
    return path;
}

void BM_LoadFITS16(benchmark::State &state)
{
    // Fetched before the loop, so that writing the file is not timed.
    const QString &path = fitsFile();
    for (auto _ : state) {
        int cards = 0;
        QStringList list;
        FIBITMAP *bmp = nullptr;
        if (LoadFITSImage(path, cards, list, bmp) != 1)
            state.SkipWithError("load failed");
        // The caller owns the loaded bitmap. Freeing it in each iteration keeps memory level, and
        // its cost counts in the load time.
        FreeImage_Unload(bmp);
    }
    // Pixel bytes only, two per sample: 4096 x 4096 x 2 = 33554432 per iteration, without the
    // header.
    state.SetBytesProcessed(int64_t(state.iterations()) * kFitsSide * kFitsSide * 2);
}
BENCHMARK(BM_LoadFITS16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ReadFITSBytes(benchmark::State &state)
{
    const QString &path = fitsFile();
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QByteArray bytes = f.readAll();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFitsSide * kFitsSide * 2);
}
BENCHMARK(BM_ReadFITSBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

SavingImage &image()
{
    static std::unique_ptr<SavingImage> img = oibench::patternImage<SavingImage>(kWidth, kHeight);
    return *img;
}

void BM_ConvertTo48Bit(benchmark::State &state)
{
    SavingImage &img = image();
    for (auto _ : state) {
        FIBITMAP *b = img.ConvertTo48Bit();
        benchmark::DoNotOptimize(b);
        FreeImage_Unload(b);
    }
    // Counts the float source, 12 bytes per pixel or 288000000 per iteration, not the smaller
    // 48-bit result.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 12);
}
BENCHMARK(BM_ConvertTo48Bit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_MemcpyFloatData(benchmark::State &state) { oibench::memcpyBitmap(state, image().FreeImageBitmap()); }
BENCHMARK(BM_MemcpyFloatData)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        const std::string fits = std::to_string(kFitsSide) + "x" + std::to_string(kFitsSide);
        const std::string image = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        oibench::printRatio(r, "BM_LoadFITS16", "BM_ReadFITSBytes", "FITS 16-bit " + fits + " load / reading its bytes");
        oibench::printRatio(r, "BM_ConvertTo48Bit", "BM_MemcpyFloatData",
                            "ConvertTo48Bit " + image + " / memcpy of the float data");
    });
}
