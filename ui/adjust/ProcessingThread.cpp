#include "ui/adjust/ProcessingThread.h"
#include "core/FImage.h"
#include "platform/Messaging.h"
#include "platform/Rounding.h"
#include <QDebug>
#include <chrono>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace {

constexpr int kRowsPerRedraw = 1000;

// One row is spread over the pool in pieces; rows themselves stay in order,
// so the redraw messages and the restart rule see exactly one row at a time.
constexpr int kPixelsPerPiece = 256;

void renderRow(const TAdjustTables &t, const TPixelStages &s, const float *src, int width, uint8_t *bgr)
{
    tbb::parallel_for(tbb::blocked_range<int>(0, width, kPixelsPerPiece), [&](const tbb::blocked_range<int> &r) {
        AdjustRowToBitmap(t, s, src + 3 * r.begin(), int(r.size()), bgr + 3 * r.begin());
    });
}

void adjustRow(const TAdjustTables &t, const TPixelStages &s, float *row, int width)
{
    tbb::parallel_for(tbb::blocked_range<int>(0, width, kPixelsPerPiece), [&](const tbb::blocked_range<int> &r) {
        AdjustRowInPlace(t, s, row + 3 * r.begin(), int(r.size()));
    });
}

int64_t pixelCountFor(const TAdjustParameters &p, const oi::Bitmap24Ptr &dest)
{
    if (dest)
        return static_cast<int64_t>(dest->width()) * dest->height();
    if (p.DataSouce)
        return static_cast<int64_t>(p.DataSouce->Width()) * p.DataSouce->Height();
    return 0;
}

} // namespace

TProcessingThread::TProcessingThread()
    : oi::WorkerThread("Non Destructive Processing Thread", ResetMode::OnWake),
      m_tables(std::make_unique<TAdjustTables>())
{
}

TProcessingThread::~TProcessingThread()
{
    Shutdown(-1);
}

void TProcessingThread::SetParameters(const TAdjustParameters &parameters)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (parameters.Preview) {
        m_preview = parameters;
        m_previewSeq = ++m_seq;
    } else {
        m_apply = parameters;
        m_applyPending = true;
        m_applySeq = ++m_seq;
    }
}

TAdjustParameters TProcessingThread::Parameters() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_preview;
}

bool TProcessingThread::ApplyPending() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_applyPending;
}

void TProcessingThread::SetBitmaps(oi::Bitmap24Ptr dest, oi::Bitmap24Ptr source)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_dest = std::move(dest);
    m_source = std::move(source);
}

oi::Bitmap24Ptr TProcessingThread::Dest() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_dest;
}

oi::Bitmap24Ptr TProcessingThread::Source() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_source;
}

void TProcessingThread::SetRowHook(std::function<void(int, bool)> hook)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_rowHook = std::move(hook);
}

void TProcessingThread::RowDone(int row, bool apply)
{
    std::function<void(int, bool)> hook;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        hook = m_rowHook;
    }
    if (hook)
        hook(row, apply);
}

TProcessingThread::TRunInput TProcessingThread::TakePreviewInput()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return TRunInput{m_preview, m_dest};
}

void TProcessingThread::RunJob()
{
    TRunInput input;
    bool apply = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_applyPending) {
            apply = true;
            m_applyPending = false;
            input = TRunInput{m_apply, m_dest};
            // A preview asked for after the apply was requested still gets
            // its run once the apply is done.
            if (m_previewSeq > m_applySeq)
                Resignal();
        } else {
            input = TRunInput{m_preview, m_dest};
        }
    }
    if (apply)
        ApplyAdjustments(std::move(input));
    else
        RenderPreview(std::move(input));
}

void TProcessingThread::RenderPreview(TRunInput input)
{
    try {
        TAdjustTables &t = *m_tables;
        BuildLookupTables(input.params, pixelCountFor(input.params, input.dest), t);
        const auto started = std::chrono::steady_clock::now();
        if (!input.dest || input.dest->isEmpty() || !input.params.DataSouce || !input.params.DataSouce->HasPixels())
            return; // nothing to draw into or from: no message
        TFImage *image = input.params.DataSouce;

        Changed.store(false);
        TPixelStages stages = PixelStagesFor(input.params);
        if (stages.Colors)
            BuildColorMatrix(input.params.Hue, input.params.Saturation, input.params.Value, t);

        int counted = 0;
        for (int y = 0; y < input.dest->height(); ++y) {
            const int width = std::min(input.dest->width(), image->Width());
            const float *src = y < image->Height() ? image->GetScanLine(y) : nullptr;
            if (src) {
                auto lock = input.dest->lock();
                renderRow(t, stages, src, width, input.dest->scanLine(y));
            }
            RowDone(y, false);
            ++counted;
            if (counted % kRowsPerRedraw == 0)
                oi::BroadcastMessage(oi::WM_REDRAW_DISPLAY, 0, 0);
            if (counted > kRowsPerRedraw && Changed.load()) {
                // Restart from the top with the newest parameters.
                Changed.store(false);
                // The whole request: a new display bitmap comes with it when
                // the image changed, and the old one is no longer shown.
                input = TakePreviewInput();
                if (!input.dest || input.dest->isEmpty() || !input.params.DataSouce
                    || !input.params.DataSouce->HasPixels())
                    return;
                BuildLookupTables(input.params, pixelCountFor(input.params, input.dest), t);
                stages = PixelStagesFor(input.params);
                if (stages.Colors)
                    BuildColorMatrix(input.params.Hue, input.params.Saturation, input.params.Value, t);
                image = input.params.DataSouce;
                y = -1;
                counted = 0;
            }
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        oi::BroadcastMessage(oi::WM_ADJUST_PREVIEW_DONE, static_cast<int32_t>(ms.count()), 0);
    } catch (...) {
        oi::BroadcastMessage(oi::WM_ADJUST_PREVIEW_DONE, 0, -1);
    }
}

void TProcessingThread::ApplyAdjustments(TRunInput input)
{
    try {
        TFImage *image = input.params.DataSouce;
        if (!image || !image->HasPixels())
            throw std::runtime_error("no image");
        TAdjustTables &t = *m_tables;
        BuildLookupTables(input.params, pixelCountFor(input.params, input.dest), t);
        const TPixelStages stages = PixelStagesFor(input.params);
        if (stages.Colors)
            BuildColorMatrix(input.params.Hue, input.params.Saturation, input.params.Value, t);

        const int height = image->Height();
        for (int y = 0; y < height; ++y) {
            float *row = image->GetScanLine(y);
            if (!row)
                throw std::runtime_error("row");
            adjustRow(t, stages, row, image->Width());
            RowDone(y, true);
            oi::BroadcastMessage(oi::WM_WORK_PROGRESS, oi::roundHalfEven32(100.0 * y / height), 0);
            if (Terminated())
                return; // the rows done stay changed; no completion message
        }
        oi::BroadcastMessage(oi::WM_ADJUST_APPLY_DONE, 0, 0);
    } catch (...) {
        oi::BroadcastMessage(oi::WM_ADJUST_APPLY_DONE, 0, -1);
    }
}

void TProcessingThread::LoopEnded()
{
    qDebug() << "TNonDestructThread shutting down";
}
