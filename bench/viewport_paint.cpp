// Painting the viewport: a 6000 x 4000 display bitmap at 100 % against a
// bitmap the size of the viewport. Near-equal times show that only the
// visible part of the large bitmap is copied.
#include "BenchSupport.h"
#include "platform/Bitmap24.h"
#include "ui/main/DisplayPainter.h"

#include <benchmark/benchmark.h>
#include <QImage>
#include <QPainter>

namespace {

constexpr int kClientW = 1000;
constexpr int kClientH = 800;

oi::Bitmap24Ptr makeBitmap(int w, int h)
{
    auto b = oi::Bitmap24::create(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = b->scanLine(y);
        for (int x = 0; x < 3 * w; ++x)
            row[x] = static_cast<uint8_t>(x * 7 + y * 3);
    }
    return b;
}

// The paint box is as large as the zoomed image; what reaches the screen is
// the viewport, so the painter draws into a viewport-sized surface shifted by
// the scroll position, as the paint box's paint event does.
void paintViewport(benchmark::State &state, int w, int h)
{
    const oi::Bitmap24Ptr bitmap = makeBitmap(w, h);
    oi::view::ViewState v;
    v.ImageWidth = w;
    v.ImageHeight = h;
    v.ClientWidth = kClientW;
    v.ClientHeight = kClientH;
    v.Zoom = 100.0f;
    v.HPos = (w - kClientW) / 2;
    v.VPos = (h - kClientH) / 2;
    const QSize paint = oi::view::PaintBoxSize(v);
    v.PaintWidth = paint.width();
    v.PaintHeight = paint.height();
    QImage surface(kClientW, kClientH, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&surface);
        p.translate(-v.HPos, -v.VPos);
        p.setClipRect(QRect(v.HPos, v.VPos, kClientW, kClientH));
        oi::view::PaintBitmap(p, v, *bitmap);
        p.end();
        benchmark::DoNotOptimize(surface.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kClientW * kClientH);
}

void BM_PaintLargeBitmap6000x4000(benchmark::State &state) { paintViewport(state, 6000, 4000); }
void BM_PaintViewportSizedBitmap(benchmark::State &state) { paintViewport(state, kClientW, kClientH); }

} // namespace

BENCHMARK(BM_PaintLargeBitmap6000x4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintViewportSizedBitmap)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return oibench::runBenchmarks(argc, argv, [](const oibench::RatioReporter &r) {
        oibench::printRatio(r, "BM_PaintLargeBitmap6000x4000", "BM_PaintViewportSizedBitmap",
                            "viewport paint, 6000 x 4000 against viewport-sized bitmap");
    });
}
