// The guarded Photoshop open against the image library's own load of the
// same file, for files of many empty image-resource blocks of a number the
// guard hides from the reader (5,000 to 150,000 blocks, 60 KB to 1.8 MB).
//   build/bin/psd_guard_bench   (prints the ratios after the table)
#include "bench/BenchSupport.h"
#include "core/DecoderGuards.h"
#include "tests/common/PhotoshopWriter.h"

#include <FreeImage.h>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

const int kBlockCounts[] = {5000, 20000, 40000, 150000};

// A 64 x 64 RGB picture behind `blocks` empty IPTC blocks, written once.
const QString &manyBlockFile(int blocks)
{
    static QTemporaryDir dir;
    static std::map<int, QString> files;
    QString &path = files[blocks];
    if (path.isEmpty()) {
        oitest::PhotoshopFile f;
        f.width = 64;
        f.height = 64;
        const QByteArray block = oitest::PhotoshopFile::resource(1028, {});
        f.resources.reserve(qsizetype(blocks) * block.size());
        for (int i = 0; i < blocks; ++i)
            f.resources += block;
        path = dir.filePath(QStringLiteral("blocks%1.psd").arg(blocks));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(f.bytes()) < 0)
            std::abort();
    }
    return path;
}

void BM_GuardedOpen(benchmark::State &state)
{
    const QString &path = manyBlockFile(int(state.range(0)));
    for (auto _ : state) {
        FIBITMAP *b = oi::loadGuarded(FIF_PSD, path, 0);
        if (!b)
            state.SkipWithError("the guard refused the file");
        FreeImage_Unload(b);
    }
}
BENCHMARK(BM_GuardedOpen)->Arg(5000)->Arg(20000)->Arg(40000)->Arg(150000)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(7);

void BM_LibraryOpen(benchmark::State &state)
{
    const QByteArray name = QFile::encodeName(manyBlockFile(int(state.range(0))));
    for (auto _ : state) {
        FIBITMAP *b = FreeImage_Load(FIF_PSD, name.constData(), 0);
        if (!b)
            state.SkipWithError("the image library did not load the file");
        FreeImage_Unload(b);
    }
}
BENCHMARK(BM_LibraryOpen)->Arg(5000)->Arg(20000)->Arg(40000)->Arg(150000)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(7);

} // namespace

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        for (int blocks : kBlockCounts) {
            const std::string n = std::to_string(blocks);
            const std::string guarded = "BM_GuardedOpen/" + n + "/", library = "BM_LibraryOpen/" + n + "/";
            oibench::printRatioMinMedian(r, guarded.c_str(), library.c_str(),
                                         "guarded open / the image library's own, " + n + " blocks");
            // The promise: at most twice the library's time and 10 ms (the
            // times are in the benchmarks' unit, milliseconds).
            const double g = r.median(guarded.c_str()), l = r.median(library.c_str());
            if (g > 0 && l > 0)
                std::printf("  median %.2f ms against %.2f ms: %s 2 x library + 10 ms\n", g, l,
                            g <= 2 * l + 10 ? "within" : "OVER");
        }
        oibench::printMachine();
    });
}
