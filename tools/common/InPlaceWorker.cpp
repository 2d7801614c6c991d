#include "tools/common/InPlaceWorker.h"
#include "core/DataContainerRGB.h"
#include "platform/Messaging.h"
#include "tools/common/WorkerJob.h"

#include <QDebug>
#include <tbb/blocked_range.h>
#include <tbb/blocked_range2d.h>
#include <tbb/parallel_for.h>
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
        ComputeRow(y, Area.Left + r.begin(), Area.Left + r.end(), out);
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
            work = std::make_unique<TDataContainerRGB>(W, H);
            if (!work->ok())
                throw oi::job::RunFailure("not enough memory for the working copy");
        }
        const bool stops = m_setup.StopsBetweenRows;
        const int piece = std::max(1, m_setup.ColumnsPerPiece);
        int y = area.empty() ? area.Bottom : area.Top;
        while (y < area.Bottom) {
            // Rows up to the next progress row run together on the pool.
            int last = y;
            while (last < area.Bottom - 1 && !ProgressAfterRow(last, H))
                ++last;
            tbb::parallel_for(
                tbb::blocked_range2d<int>(y, last + 1, 1, area.Left, area.Right, piece),
                [&](const tbb::blocked_range2d<int> &r) {
                    std::vector<float> buffer;
                    for (int row = r.rows().begin(); row < r.rows().end(); ++row) {
                        if (stops && Terminated())
                            return;
                        const int x0 = r.cols().begin(), x1 = r.cols().end();
                        if (!work) {
                            touched = true;
                            ComputeRow(row, x0, x1, m_image->GetScanLine(row) + 3 * static_cast<size_t>(x0));
                            continue;
                        }
                        buffer.resize(3 * static_cast<size_t>(x1 - x0));
                        ComputeRow(row, x0, x1, buffer.data());
                        const float *p = buffer.data();
                        // The copy back maps container (x - Left, y - Top) to image (x, y).
                        for (int x = x0; x < x1; ++x, p += 3)
                            work->SetPixel(x - area.Left, row - area.Top, TRGB96Pixel{p[0], p[1], p[2]});
                    }
                });
            if (stops && Terminated())
                return; // stopped: nothing more is posted
            if (const std::optional<int> percent = ProgressAfterRow(last, H))
                oi::BroadcastMessage(oi::WM_WORK_PROGRESS, *percent, 0);
            y = last + 1;
        }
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
