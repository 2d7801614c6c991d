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

// The preview renders rows in parallel blocks of up to kRowsPerBlock rows,
// never across a redraw boundary; the rows' bookkeeping (row hook, redraw
// message, restart check) then runs for each row of the block in order, so
// messages and the restart rule see the rows one at a time, as before. A
// restart noticed at some row throws away the rest of its block, which is
// drawn again with the new parameters.
constexpr int kRowsPerBlock = 125;
static_assert(kRowsPerRedraw % kRowsPerBlock == 0, "blocks must not cross a redraw boundary");

// The apply keeps one row at a time (it may stop after any row), each row
// spread over the pool in pieces.
constexpr int kPixelsPerPiece = 256;

void renderRows(const TAdjustTables &t, const TPixelStages &s, const TFImage &image, int width, oi::Bitmap24 &dest, int first,
                int end)
{
    tbb::parallel_for(tbb::blocked_range<int>(first, end), [&](const tbb::blocked_range<int> &r) {
        for (int y = r.begin(); y < r.end(); ++y)
            AdjustRowToBitmap(t, s, image.GetScanLine(y), width, dest.scanLine(y));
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
        int height = input.dest->height();
        for (int y = 0; y < height;) {
            // Render the block, then account for its rows one by one.
            const int end = std::min(height, (y / kRowsPerBlock + 1) * kRowsPerBlock);
            const int drawnEnd = std::min(end, image->Height());
            if (y < drawnEnd) {
                auto lock = input.dest->lock();
                renderRows(t, stages, *image, std::min(input.dest->width(), image->Width()), *input.dest, y, drawnEnd);
            }
            bool restart = false;
            for (; y < end && !restart; ++y) {
                RowDone(y, false);
                ++counted;
                if (counted % kRowsPerRedraw == 0)
                    oi::BroadcastMessage(oi::WM_REDRAW_DISPLAY, 0, 0);
                restart = counted > kRowsPerRedraw && Changed.load();
            }
            if (restart) {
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
                height = input.dest->height();
                y = 0;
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
