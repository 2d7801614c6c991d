// Loading a FITS file against reading its bytes alone, and the 48-bit
// conversion for saving against one memcpy of the float pixels.
//   build/bin/fits_save_bench   (prints both ratios after the table)
#include "core/FITS.h"
#include "core/FImage.h"
#include "tests/common/FitsWriter.h"

#include <FreeImage.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFitsSide = 4096;
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

class SavingImage : public TFImage
{
public:
    using TFImage::ConvertTo48Bit;
};

const QString &fitsFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("bench16.fits"));
        std::vector<int16_t> data(size_t(kFitsSide) * kFitsSide);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = int16_t((i * 2654435761u) >> 16);
        if (!oitest::FitsWriter().primary(16, kFitsSide, kFitsSide).value("BZERO", 32768).end().int16Data(data).write(p))
            std::abort();
        return p;
    }();
    return path;
}

void BM_LoadFITS16(benchmark::State &state)
{
    const QString &path = fitsFile();
    for (auto _ : state) {
        int cards = 0;
        QStringList list;
        FIBITMAP *bmp = nullptr;
        if (LoadFITSImage(path, cards, list, bmp) != 1)
            state.SkipWithError("load failed");
        FreeImage_Unload(bmp);
    }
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
    static std::unique_ptr<SavingImage> img = [] {
        auto p = std::make_unique<SavingImage>();
        if (!p->NewImage(kWidth, kHeight))
            std::abort();
        // Values across and beyond 0..1, NaN included, so no branch is free.
        for (int y = 0; y < kHeight; ++y) {
            float *row = p->GetScanLine(y);
            for (int i = 0; i < 3 * kWidth; ++i)
                row[i] = ((i * 7 + y * 13) % 1200) / 1000.0f - 0.05f;
            row[0] = std::numeric_limits<float>::quiet_NaN();
        }
        return p;
    }();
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
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 12);
}
BENCHMARK(BM_ConvertTo48Bit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_MemcpyFloatData(benchmark::State &state)
{
    SavingImage &img = image();
    const size_t bytes = size_t(FreeImage_GetPitch(img.FreeImageBitmap())) * kHeight;
    std::vector<uint8_t> dst(bytes, 1); // touched: no page faults inside the loop
    const uint8_t *src = FreeImage_GetBits(img.FreeImageBitmap());
    for (auto _ : state) {
        std::memcpy(dst.data(), src, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_MemcpyFloatData)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration)
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double of(const char *prefix) const
    {
        for (const auto &[name, t] : seconds)
            if (name.rfind(prefix, 0) == 0)
                return t;
        return 0;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FreeImage_Initialise(FALSE);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double load = reporter.of("BM_LoadFITS16"), read = reporter.of("BM_ReadFITSBytes");
    const double convert = reporter.of("BM_ConvertTo48Bit"), copy = reporter.of("BM_MemcpyFloatData");
    if (load > 0 && read > 0)
        std::printf("FITS 16-bit %dx%d load / reading its bytes: %.2f\n", kFitsSide, kFitsSide, load / read);
    if (convert > 0 && copy > 0)
        std::printf("ConvertTo48Bit %dx%d / memcpy of the float data: %.2f\n", kWidth, kHeight, convert / copy);
    benchmark::Shutdown();
    FreeImage_DeInitialise();
    return 0;
}
