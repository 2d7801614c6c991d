#include "tools/common/InPlaceWorker.h"
#include "core/DataContainerRGB.h"
#include "platform/Messaging.h"
#include "tools/common/WorkerJob.h"

#include <QDebug>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace oi::inplace {

namespace progress {

std::optional<int> atRows(int y, int Height, int Step)
{
    if (Height <= 0 || Step <= 0 || y % Step != 0)
        return std::nullopt;
    return oi::roundHalfEven32(static_cast<double>(y) / Height * 100.0);
}

std::optional<int> afterRows(int y, int Height, int Step)
{
    if (Height <= 0 || Step <= 0 || (y + 1) % Step != 0)
        return std::nullopt;
    return oi::roundHalfEven32(static_cast<double>(y + 1) / Height * 100.0);
}

} // namespace progress

TInPlaceWorkerBase::TInPlaceWorkerBase(TInPlaceSetup Setup)
    : oi::WorkerThread(Setup.ThreadName, ResetMode::AfterJob), m_setup(std::move(Setup))
{
}

TInPlaceWorkerBase::~TInPlaceWorkerBase()
{
    // The loop calls this object's hooks: it must end before they go.
    Shutdown(-1);
}

void TInPlaceWorkerBase::SetTarget(TFImage *Image, oi::Bitmap24Ptr PreviewBitmap, int PreviewStartRow)
{
    m_image = Image;
    m_preview = std::move(PreviewBitmap);
    m_startRow = PreviewStartRow;
}

namespace {

// The area limited to W x H.
TArea clipped(TArea a, int W, int H)
{
    a.Left = std::max(a.Left, 0);
    a.Top = std::max(a.Top, 0);
    a.Right = std::min(a.Right, W);
    a.Bottom = std::min(a.Bottom, H);
    return a;
}

} // namespace

int TInPlaceWorkerBase::PreviewStart(int Width, int Height) const
{
    const TArea a = clipped(Area(Width, Height), Width, Height);
    if (a.empty())
        return -1;
    return std::clamp(FirstPreviewRow(m_startRow), a.Top, a.Bottom - 1);
}

bool TInPlaceWorkerBase::TakeRequest(bool &Preview)
{
    // Counted first: a Start after this gives another run, and every
    // hand-over whose Start came before it is read just below.
    TakeRequests();
    return TakeNewHandOver(Preview);
}

void TInPlaceWorkerBase::RunJob()
{
    m_doneStatus.reset();
    if (!m_prepared) {
        m_prepared = true;
        const bool ok = oi::job::guarded(m_setup.ToolName, false, [this] { return PrepareOnce(); });
        if (!ok) {
            // Nothing can run without it: the worker ends, the owner joins it.
            Terminate();
            return;
        }
    }
    if (Terminated())
        return;
    bool preview = true;
    if (!TakeRequest(preview))
        return; // a wake-up for the preparation, or a request already served
    if (preview && !RunPreview())
        return;
    RunFull();
}

bool TInPlaceWorkerBase::RunPreview()
{
    if (!m_image || !m_image->HasPixels() || !m_preview)
        return false;
    // Only pixels inside both the image and the held bitmap are drawn.
    const int W = std::min(m_image->Width(), m_preview->width());
    const int H = std::min(m_image->Height(), m_preview->height());
    const TArea area = clipped(Area(W, H), W, H);
    const int start = PreviewStart(W, H);
    const int N = std::max(1, m_setup.RedrawEvery);
    const auto prepare = [this] {
        return oi::job::guarded(m_setup.ToolName, false, [this] {
            PrepareRun(TRunKind::Preview);
            return true;
        });
    };
    if (!prepare())
        return false;
    int y = start;
    for (;;) {
        if (start < 0 || y >= area.Bottom) {
            PreviewEnded();
            oi::BroadcastMessage(oi::WM_REDRAW_DISPLAY, 0, 0);
            return false;
        }
        const bool drawn = oi::job::guarded(m_setup.ToolName, false, [&] {
            DrawRow(*m_preview, y, area);
            return true;
        });
        if (!drawn)
            return false;
        ++y;
        if (y % N == 0)
            oi::BroadcastMessage(oi::WM_REDRAW_DISPLAY, 0, 0);
        bool full = false;
        if (m_latestSeq.load() != m_takenSeq) {
            bool preview = true;
            if (TakeRequest(preview)) {
                if (preview) {
                    if (!prepare())
                        return false;
                    y = start;
                } else {
                    full = true;
                }
            }
        }
        if (Terminated())
            return false;
        if (full)
            return true; // OK: the full run follows in this wake-up
    }
}

void TInPlaceWorkerBase::DrawRow(oi::Bitmap24 &Bitmap, int y, const TArea &Area)
{
    const int n = Area.Right - Area.Left;
    if (n <= 0)
        return;
    std::vector<float> values(3 * static_cast<size_t>(n));
    std::vector<uint8_t> bytes(3 * static_cast<size_t>(n));
    const int piece = std::max(1, m_setup.ColumnsPerPiece);
    tbb::parallel_for(tbb::blocked_range<int>(0, n, piece), [&](const tbb::blocked_range<int> &r) {
        float *out = values.data() + 3 * static_cast<size_t>(r.begin());
        const int x0 = Area.Left + r.begin();
        ComputeRows(y, y + 1, x0, Area.Left + r.end(), TRowTarget::rowBuffer(out, y, x0));
        uint8_t *b = bytes.data() + 3 * static_cast<size_t>(r.begin());
        for (int i = r.begin(); i < r.end(); ++i, out += 3, b += 3) {
            b[0] = oi::unitToByte(out[2]);
            b[1] = oi::unitToByte(out[1]);
            b[2] = oi::unitToByte(out[0]);
        }
    });
    const auto lock = Bitmap.lock();
    std::memcpy(Bitmap.scanLine(y) + 3 * static_cast<size_t>(Area.Left), bytes.data(), bytes.size());
}

void TInPlaceWorkerBase::ComputeRows(int y0, int y1, int x0, int x1, const TRowTarget &Target) const
{
    constexpr int kPiece = 256;
    float buffer[3 * kPiece];
    for (int y = y0; y < y1; ++y) {
        if (float *out = Target.Interleaved(y, x0)) {
            ComputeRow(y, x0, x1, out);
            continue;
        }
        for (int a = x0; a < x1; a += kPiece) {
            const int b = std::min(x1, a + kPiece);
            ComputeRow(y, a, b, buffer);
            Target.Store(y, a, b, buffer);
        }
    }
}

namespace {

// How a full run cuts its area: Bands bands of RowsPerBand rows (the last
// one may be shorter), each row cut into Pieces pieces of about the same
// width. Blocks are numbered band by band, so the pool takes them in row
// order and the finished rows grow from the top.
struct TBlockPlan
{
    int Bands = 0, RowsPerBand = 1, Pieces = 1;
    int64_t Blocks() const { return int64_t(Bands) * Pieces; }
};

// The least a full run's task has to do on a small image (see RunFull).
constexpr int64_t kPixelsPerTask = 32768;

TBlockPlan planBlocks(const TArea &a, int MinColumns, int Threads)
{
    TBlockPlan p;
    const int rows = a.Bottom - a.Top, cols = a.Right - a.Left;
    if (rows <= 0 || cols <= 0)
        return p;
    // Enough blocks for every thread to take many (the pool balances the
    // tail), each large enough that taking it costs nothing next to it: a
    // neighbourhood filter pads and copies the rows around each block, so
    // on small images blocks of a few rows spent as much on their edges as
    // on their pixels.
    const int64_t pixels = int64_t(rows) * cols;
    const int64_t block = std::clamp<int64_t>(pixels / (16 * int64_t(std::max(1, Threads))), 8192, 32768);
    if (cols <= block) {
        p.RowsPerBand = static_cast<int>(std::max<int64_t>(1, block / cols));
    } else {
        const int64_t width = std::max<int64_t>(block, std::max(1, MinColumns));
        p.Pieces = static_cast<int>(std::min<int64_t>(cols, (cols + width - 1) / width));
    }
    p.Bands = (rows + p.RowsPerBand - 1) / p.RowsPerBand;
    return p;
}

} // namespace

void TInPlaceWorkerBase::RunFull()
{
    m_failedChangedImage = false;
    std::atomic<bool> touched{false};
    const auto fail = [&](const char *reason) {
        oi::job::logFailure(m_setup.ToolName, reason);
        m_failedChangedImage = touched.load();
        ReopenHandOver();
        m_doneStatus = -1;
    };
    try {
        if (!m_image || !m_image->HasPixels())
            throw oi::job::RunFailure("there is no image");
        const int W = m_image->Width();
        const int H = m_image->Height();
        const TArea area = clipped(Area(W, H), W, H);
        PrepareRun(TRunKind::Full);
        std::unique_ptr<TDataContainerRGB> work;
        if (m_setup.ThroughContainer) {
            // Every pixel of the area is written before the copy back reads
            // it, and nothing outside the area is read.
            work = std::make_unique<TDataContainerRGB>(W, H, TDataContainerRGB::TUninitialised{});
            if (!work->ok())
                throw oi::job::RunFailure("not enough memory for the working copy");
        }
        const TRowTarget target =
            work ? TRowTarget::planes(*work, area.Left, area.Top) : TRowTarget::imageRows(*m_image);
        const bool stops = m_setup.StopsBetweenRows;
        const int threads = std::max(1, tbb::this_task_arena::max_concurrency());
        const TBlockPlan plan = planBlocks(area, m_setup.ColumnsPerPiece, threads);
        const int cols = area.Right - area.Left;

        // Pieces still to do per band; the bands before frontier are done
        // and their progress rows have been handled. One thread at a time
        // moves the frontier (the one that set advancing); the others never
        // wait for it: a thread that finds it taken leaves, and the holder
        // looks again after letting go, so no finished band is left behind.
        // A lock here would queue every thread behind a holder the system
        // has put aside, which on a busy machine costs more than the run.
        std::vector<std::atomic<int>> left(static_cast<size_t>(plan.Bands));
        for (auto &l : left)
            l.store(plan.Pieces, std::memory_order_relaxed);
        std::atomic<bool> advancing{false};
        std::atomic<int> frontier{0};
        std::optional<int> lastPosted; // touched only by the thread that set advancing
        const auto frontierBandDone = [&] {
            const int f = frontier.load();
            return f < plan.Bands && left[static_cast<size_t>(f)].load() == 0;
        };
        const auto bandDone = [&] {
            while (frontierBandDone()) {
                if (advancing.exchange(true))
                    return; // the holder looks again after letting go
                int f = frontier.load();
                while (f < plan.Bands && left[static_cast<size_t>(f)].load() == 0) {
                    const int first = area.Top + f * plan.RowsPerBand;
                    const int end = std::min(area.Bottom, first + plan.RowsPerBand);
                    for (int row = first; row < end; ++row) {
                        const std::optional<int> percent = ProgressAfterRow(row, H);
                        if (!percent || percent == lastPosted || (stops && Terminated()))
                            continue;
                        lastPosted = percent;
                        oi::BroadcastMessage(oi::WM_WORK_PROGRESS, *percent, 0);
                    }
                    frontier.store(++f);
                }
                advancing.store(false);
            }
        };
        std::atomic<int64_t> next{0};
        std::atomic<bool> failed{false};
        const auto take = [&] {
            try {
                for (;;) {
                    if (failed.load(std::memory_order_relaxed) || (stops && Terminated()))
                        return;
                    const int64_t b = next.fetch_add(1);
                    if (b >= plan.Blocks())
                        return;
                    const int band = static_cast<int>(b / plan.Pieces), piece = static_cast<int>(b % plan.Pieces);
                    const int y0 = area.Top + band * plan.RowsPerBand;
                    const int y1 = std::min(area.Bottom, y0 + plan.RowsPerBand);
                    const int x0 = area.Left + static_cast<int>(int64_t(cols) * piece / plan.Pieces);
                    const int x1 = area.Left + static_cast<int>(int64_t(cols) * (piece + 1) / plan.Pieces);
                    if (!work)
                        touched = true;
                    ComputeRows(y0, y1, x0, x1, target);
                    if (left[static_cast<size_t>(band)].fetch_sub(1) == 1)
                        bandDone();
                }
            } catch (...) {
                failed = true;
                throw;
            }
        };
        // One task per thread, each taking blocks until none is left; but no
        // more tasks than the area has 32768 pixels: on a small image a pool
        // thread woken for less is more likely to arrive after the work is
        // gone, or to be put aside by a busy machine holding the last block.
        const int64_t pixels = int64_t(area.Bottom - area.Top) * (area.Right - area.Left);
        const int tasks = static_cast<int>(
            std::min<int64_t>({threads, plan.Blocks(), std::max<int64_t>(1, pixels / kPixelsPerTask)}));
        if (tasks > 0) {
            tbb::task_group group;
            for (int t = 1; t < tasks; ++t)
                group.run(take);
            group.run_and_wait(take);
        }
        if (stops && Terminated())
            return; // stopped: nothing more is posted
        if (work && !area.empty()) {
            touched = true;
            if (work->CopyAreaToImage(*m_image, area.Left, area.Top, area.Right - 1, area.Bottom - 1) != 0)
                throw oi::job::RunFailure("the result could not be copied into the image");
        }
        m_doneStatus = 0;
    } catch (const std::bad_alloc &) {
        fail("not enough memory");
    } catch (const std::exception &e) {
        fail(e.what());
    } catch (...) {
        fail("unexpected fault");
    }
}

void TInPlaceWorkerBase::JobEnded()
{
    if (m_doneStatus) {
        oi::BroadcastMessage(m_setup.DoneMessage, 0, *m_doneStatus);
        m_doneStatus.reset();
    }
}

void TInPlaceWorkerBase::LoopEnded()
{
    LoopEnding();
    m_preview.reset();
    if (m_setup.ShutdownLine)
        qDebug() << m_setup.ShutdownLine;
}

} // namespace oi::inplace
