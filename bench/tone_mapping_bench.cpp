// Multiscale tone mapping and super contrast on a 6000 x 4000 RGB image made
// in code: each tool's base (layer) task plus its full processing, as a
// multiple of one 31-tap SeparableBlur pass over the image's three planes in
// the same run; the peak memory of that run in bytes per pixel (the dialog's
// whole-image container included; a full run makes no preview output); and
// the processing alone on a 500 x 500 section (one slider move).
//
// After the table it prints, per tool, the largest 8-bit difference between
// a preview of a section and the same crop of the full run, more than 50
// pixels inside the section: on the pattern, and on every photo named in
// OI_PREVIEW_PHOTOS (paths separated by ':'; hand use).
#include "BenchSupport.h"
#include "core/DataContainerRGB.h"
#include "tools/multiscale/SuperContrastThreadMS.h"
#include "tools/multiscale/ToneMapMSThread.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int kW = 6000, kH = 4000;

const TDataContainerRGB &source()
{
    return oibench::sharedPattern<kW, kH>();
}

// The statistics of the pattern, as the worker takes them from the image.
const TToneMapStatistics &patternStatistics()
{
    static const TToneMapStatistics st = [] {
        TFImage img;
        if (!img.NewImage(kW, kH) || source().CopyToImage(img) != 0)
            std::abort();
        return CalculateToneMapStatistics(img);
    }();
    return st;
}

TToneMapSettings toneSettings()
{
    TToneMapSettings s;
    s.Exposure = 300;
    s.Saturation = 20;
    s.Detail1 = 30;
    return s;
}

TSuperContrastSettings contrastSettings()
{
    return TSuperContrastSettings{30, 40, 20, 20, 30, 20, true};
}

// The two tools' base task and processing on Data in place.
bool toneMapRun(TDataContainerRGB &data, const TToneMapStatistics &st, const TToneMapSettings &set = toneSettings())
{
    TToneMapBase base;
    return CalculateToneMapBase(data, st.MinPosLum, base) && ToneMapProcessing(data, base, st, set, data, [](int) {});
}

bool superContrastRun(TDataContainerRGB &data, const TSuperContrastSettings &set = contrastSettings())
{
    TSuperContrastLayers layers;
    return CalculateSuperContrastLayers(data, 50, 20, layers) &&
           SuperContrastProcessing(data, layers, set, data, [](int) {});
}

void BM_SeparableBlur31_ThreePlanes(benchmark::State &state)
{
    oibench::blur31ThreePlanes(state, source());
}

void BM_ToneMapStatistics(benchmark::State &state)
{
    TFImage img;
    if (!img.NewImage(kW, kH) || source().CopyToImage(img) != 0)
        state.SkipWithError("no image");
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculateToneMapStatistics(img));
}

template <typename Run> void baseAndFull(benchmark::State &state, Run run)
{
    TDataContainerRGB work(kW, kH);
    for (auto _ : state) {
        state.PauseTiming();
        oibench::copyPlanes(source(), work);
        state.ResumeTiming();
        if (!run(work))
            state.SkipWithError("run failed");
    }
}

void BM_ToneMapBaseAndFullProcessing(benchmark::State &state)
{
    (void)patternStatistics();
    baseAndFull(state, [](TDataContainerRGB &d) { return toneMapRun(d, patternStatistics()); });
}

void BM_SuperContrastLayersAndFullProcessing(benchmark::State &state)
{
    baseAndFull(state, [](TDataContainerRGB &d) { return superContrastRun(d); });
}

// The whole-image run as the dialog makes it: its container filled from the
// image, the base (layers), the full processing in place.
template <typename Run> void peakMemory(benchmark::State &state, Run run)
{
    (void)source();
    for (auto _ : state)
        state.counters["bytes_per_pixel"] = oibench::peakBytesPerPixel(double(kW) * kH, [&] {
            TDataContainerRGB data(kW, kH);
            oibench::copyPlanes(source(), data);
            if (!run(data))
                state.SkipWithError("run failed");
        });
}

void BM_ToneMapPeakMemory(benchmark::State &state)
{
    (void)patternStatistics();
    peakMemory(state, [](TDataContainerRGB &d) { return toneMapRun(d, patternStatistics()); });
}

void BM_SuperContrastPeakMemory(benchmark::State &state)
{
    peakMemory(state, [](TDataContainerRGB &d) { return superContrastRun(d); });
}

void BM_ToneMapProcessingOnly500(benchmark::State &state)
{
    TDataContainerRGB section(500, 500), out(500, 500);
    oibench::fillPattern(section);
    TToneMapBase base;
    if (!CalculateToneMapBase(section, patternStatistics().MinPosLum, base))
        state.SkipWithError("base failed");
    for (auto _ : state)
        if (!ToneMapProcessing(section, base, patternStatistics(), toneSettings(), out))
            state.SkipWithError("run failed");
}

void BM_SuperContrastProcessingOnly500(benchmark::State &state)
{
    TDataContainerRGB section(500, 500), out(500, 500);
    oibench::fillPattern(section);
    TSuperContrastLayers layers;
    if (!CalculateSuperContrastLayers(section, 50, 20, layers))
        state.SkipWithError("layers failed");
    for (auto _ : state)
        if (!SuperContrastProcessing(section, layers, contrastSettings(), out))
            state.SkipWithError("run failed");
}

// ---------------------------------------------------------------- preview against full run

uint8_t byteOf(float v)
{
    return oi::levelToByte(oi::clamp01(v) * 255.0f);
}

// The largest byte difference between the preview of the section at (left,
// top) (the dialog's zero-filled 500 x 500 container) and the full run's
// same pixels, more than 50 pixels inside the section.
template <typename Run> int previewAgainstFull(const TDataContainerRGB &image, int left, int top, Run run)
{
    TDataContainerRGB full(image.Width(), image.Height()), preview(500, 500);
    oibench::copyPlanes(image, full);
    const int sw = std::min(500, image.Width()), sh = std::min(500, image.Height());
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            preview.SetPixel(x, y, image.GetPixel(left + x, top + y));
    if (!run(full) || !run(preview))
        return -1;
    int worst = 0;
    for (int y = 50; y < sh - 50; ++y)
        for (int x = 50; x < sw - 50; ++x) {
            const TRGB96Pixel a = preview.GetPixel(x, y), b = full.GetPixel(left + x, top + y);
            worst = std::max({worst, std::abs(byteOf(a.Red) - byteOf(b.Red)), std::abs(byteOf(a.Green) - byteOf(b.Green)),
                              std::abs(byteOf(a.Blue) - byteOf(b.Blue))});
        }
    return worst;
}

void printPreviewAgainstFull(const QString &name, const TFImage &img)
{
    TDataContainerRGB data(img.Width(), img.Height());
    if (!data.ok() || data.CopyFromImage(img) != 0)
        return;
    const TToneMapStatistics st = CalculateToneMapStatistics(img);
    // A section away from the corner where the image allows it.
    const int left = std::max(0, std::min(img.Width() - 500, img.Width() / 3));
    const int top = std::max(0, std::min(img.Height() - 500, img.Height() / 3));
    // At the start values and at the benchmark's settings.
    for (bool start : {true, false}) {
        const TToneMapSettings ts = start ? TToneMapSettings{} : toneSettings();
        const TSuperContrastSettings cs = start ? TSuperContrastSettings{} : contrastSettings();
        const int tone = previewAgainstFull(data, left, top, [&](TDataContainerRGB &d) { return toneMapRun(d, st, ts); });
        const int contrast =
            previewAgainstFull(data, left, top, [&](TDataContainerRGB &d) { return superContrastRun(d, cs); });
        std::printf("preview vs full run (%s), largest 8-bit difference > 50 px inside the section at (%d, %d) of "
                    "%s (%d x %d): tone mapping %d, super contrast %d\n",
                    start ? "start values" : "moved settings", left, top, qPrintable(name), img.Width(),
                    img.Height(), tone, contrast);
    }
}

} // namespace

BENCHMARK(BM_SeparableBlur31_ThreePlanes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ToneMapStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToneMapBaseAndFullProcessing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SuperContrastLayersAndFullProcessing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ToneMapPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SuperContrastPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ToneMapProcessingOnly500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SuperContrastProcessingOnly500)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        const char *blur = "BM_SeparableBlur31_ThreePlanes";
        oibench::printRatio(r, "BM_ToneMapStatistics", blur, "tone mapping statistics (6000 x 4000) / one 31-tap blur");
        oibench::printRatio(r, "BM_ToneMapBaseAndFullProcessing", blur,
                            "tone mapping base + full processing (6000 x 4000) / one 31-tap blur of its three planes");
        oibench::printRatio(r, "BM_SuperContrastLayersAndFullProcessing", blur,
                            "super contrast layers + full processing (6000 x 4000) / one 31-tap blur of its three planes");
        const double b = r.of(blur);
        for (const char *move : {"BM_ToneMapProcessingOnly500", "BM_SuperContrastProcessingOnly500"})
            if (r.of(move) > 0 && b > 0)
                std::printf("%s (500 x 500) / one 31-tap blur of the 6000 x 4000 planes: %.4f\n", move, r.of(move) / b);

        TFImage pattern;
        if (pattern.NewImage(1500, 1100)) {
            TDataContainerRGB p(1500, 1100);
            oibench::fillPattern(p);
            if (p.CopyToImage(pattern) == 0)
                printPreviewAgainstFull(QStringLiteral("the pattern"), pattern);
        }
        const QString photos = QString::fromLocal8Bit(qgetenv("OI_PREVIEW_PHOTOS"));
        for (const QString &path : photos.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            TFImage photo;
            if (photo.OpenFileNoDisplay(path) == 0)
                printPreviewAgainstFull(path, photo);
            else
                std::printf("%s could not be opened\n", qPrintable(path));
        }
    });
}
