#pragma once
// The worker of every tool that previews straight into the main window's
// display bitmap ("in-place" tools: pixel math, the colour tools, the simple
// filters, simple tone mapping, micro contrast, wavelet sharpen, ...).
//
// The skeleton owns everything the tools share:
//  - one worker per dialog on oi::WorkerThread (ResetMode::AfterJob), created
//    when the dialog is shown and stopped by the owner rule when it closes;
//  - the hand-over: HandOver(Params, Preview) stores the whole parameter
//    struct and the preview/full choice in one step under one lock
//    (oi::WorkerParameters) and starts the worker. Once a full run has been
//    handed over ("OK is final") every later hand-over is refused and
//    returns false, so a control left enabled after OK can neither turn the
//    job back into a preview nor ask for a second full run. A full run that
//    fails opens the hand-over again;
//  - the preview loop: rows from the (clamped) start row down to the last
//    row, each row computed into a buffer and its BGR bytes copied into the
//    display bitmap under its lock; WM_REDRAW_DISPLAY after row y when y + 1
//    is a multiple of N and once more when the last row is drawn. At every
//    row boundary the newest hand-over is taken (all pending ones at once):
//    a preview restarts at the start row with it, a full one turns the
//    preview into the full run in the same wake-up, the request that carried
//    it being consumed, so no further run follows. Then the terminated test;
//  - the full run over every row of the tool's area, in place (output
//    written straight into the image row) or through a TDataContainerRGB of
//    the image's size (output written straight into its planes) that is
//    copied back after the last row. The area is cut into blocks of rows
//    (a block is a piece of one row only when a row alone is a lot of work
//    for the pool) that the pool takes in row order, so a run is one
//    fork/join. Progress (WM_WORK_PROGRESS) follows the tool's rows: once
//    every row up to a progress row is done, its value is posted when it
//    differs from the last one posted, so the status line shows the same
//    values in the same order without a message per row. The stop test,
//    where the tool has one, comes before each block (a stop is seen within
//    one block; a stopped run posts nothing more); the done message, posted
//    only after a run that reached its last row, once the event is reset;
//  - failure: preparation (tables, containers) comes before the first row.
//    A failed full run logs "ERROR: <tool> failed: <reason>." and posts the
//    done message with LParam -1; FailedRunChangedImage() tells the dialog
//    whether an image row had been written already. A failed preview logs
//    the line and stops.
//
// What a tool supplies (derive from TInPlaceWorker<P>):
//  - P, its parameter struct (copyable, default-constructible); the run's
//    snapshot is Params() on the worker thread;
//  - TInPlaceSetup in the constructor: thread name, log name, done message,
//    N (RedrawEvery), the shut-down line for qDebug() (may be null), whether
//    the full run tests the terminated flag between blocks of rows (StopsBetweenRows)
//    and whether it goes through a container (ThroughContainer);
//  - PrepareOnce(): once-only preparation before the first job (statistics,
//    a first blur, wavelet layers); false ends the worker (the tool posts its
//    own message); a thread started by StartPreparation() does only this
//    until the first hand-over;
//  - PrepareRun(Kind): per run, and again at each preview restart (tables,
//    a light colour, a new blur when the radius changed); throw to fail;
//  - ComputeRow(y, x0, x1, Out): the pure output of row y, columns x0..x1-1,
//    as RGB float triples, clamped as the tool's rule says. Called from pool
//    threads at once for different rows, so it must only read shared state.
//    In an in-place full run Out is the image's own row: the tool reads its
//    pixel before it writes it (a point operation). TPointToolWorker below
//    does this for tools with a pixel function;
//  - ComputeRows(y0, y1, x0, x1, Target) (optional): a block of rows at once
//    into a TRowTarget, for a tool that shares work between the rows of a
//    block (padded rows, vectors across pixels); by default each row goes to
//    ComputeRow. TFilterToolWorker calls its filter's Rows when it has one;
//  - ProgressAfterRow(y, Height): the percentage to post after full-run row
//    y, or none (default none); helpers in oi::inplace::progress;
//  - Area(W, H): the rows and columns computed (default the whole image);
//    FirstPreviewRow(Requested): the start row before clamping into the area
//    (default Requested);
//  - PreviewEnded(): after a preview's last row, before its closing repaint;
//    LoopEnding(): when the worker's loop ends (free data, exit message).
#include "core/DataContainerRGB.h"
#include "core/FImage.h"
#include "core/WorkerThread.h"
#include "platform/Bitmap24.h"
#include "platform/Rounding.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace oi::inplace {

enum class TRunKind { Preview, Full };

// Rows Top..Bottom-1 and columns Left..Right-1; empty when either span is.
struct TArea
{
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool empty() const { return Right <= Left || Bottom <= Top; }
};

// Where computed rows go: the image's own rows (an in-place full run), the
// planes of the working copy (image (x, y) at container (x - Left, y - Top)),
// or one row's buffer that starts at a given column (a preview row).
class TRowTarget
{
public:
    static TRowTarget imageRows(TFImage &Image)
    {
        TRowTarget t;
        t.m_image = &Image;
        return t;
    }
    static TRowTarget planes(TDataContainerRGB &Work, int Left, int Top)
    {
        TRowTarget t;
        t.m_planes = &Work;
        t.m_left = Left;
        t.m_top = Top;
        return t;
    }
    static TRowTarget rowBuffer(float *Buffer, int Row, int FirstColumn)
    {
        TRowTarget t;
        t.m_buffer = Buffer;
        t.m_top = Row;
        t.m_left = FirstColumn;
        return t;
    }

    // The RGB triples of row y from column x0 where the target keeps its
    // pixels that way (the image, a row buffer); null for planes.
    float *Interleaved(int y, int x0) const
    {
        if (m_image)
            return m_image->GetScanLine(y) + 3 * static_cast<size_t>(x0);
        if (m_buffer)
            return y == m_top ? m_buffer + 3 * static_cast<size_t>(x0 - m_left) : nullptr;
        return nullptr;
    }
    // The red, green and blue planes at row y, column x0 where the target
    // keeps its pixels that way; false (and nothing set) otherwise.
    bool Planes(int y, int x0, float *&R, float *&G, float *&B) const
    {
        if (!m_planes)
            return false;
        const size_t at = static_cast<size_t>(y - m_top) * static_cast<size_t>(m_planes->Width()) +
                          static_cast<size_t>(x0 - m_left);
        R = m_planes->RedDataPtr() + at;
        G = m_planes->GreenDataPtr() + at;
        B = m_planes->BlueDataPtr() + at;
        return true;
    }
    // Stores the x1 - x0 RGB triples of row y, columns x0..x1-1.
    void Store(int y, int x0, int x1, const float *RGB) const
    {
        float *r = nullptr, *g = nullptr, *b = nullptr;
        if (!Planes(y, x0, r, g, b)) {
            if (float *out = Interleaved(y, x0))
                std::copy(RGB, RGB + 3 * static_cast<size_t>(x1 - x0), out);
            return;
        }
        const int n = x1 - x0;
        int i = 0;
        // Four pixels at a time, split into their channels in registers: the
        // same values, without three scattered stores a value.
        for (; i + 4 <= n; i += 4, RGB += 12) {
            const __m128 a = _mm_loadu_ps(RGB), m = _mm_loadu_ps(RGB + 4), c = _mm_loadu_ps(RGB + 8);
            // a = r0 g0 b0 r1, m = g1 b1 r2 g2, c = b2 r3 g3 b3
            const __m128 mc = _mm_shuffle_ps(m, c, _MM_SHUFFLE(1, 1, 2, 2));  // r2 r2 r3 r3
            const __m128 am = _mm_shuffle_ps(a, m, _MM_SHUFFLE(0, 0, 1, 1));  // g0 g0 g1 g1
            const __m128 mc2 = _mm_shuffle_ps(m, c, _MM_SHUFFLE(2, 2, 3, 3)); // g2 g2 g3 g3
            const __m128 am2 = _mm_shuffle_ps(a, m, _MM_SHUFFLE(1, 1, 2, 2)); // b0 b0 b1 b1
            const __m128 cc = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0));  // b2 b2 b3 b3
            _mm_storeu_ps(r + i, _mm_shuffle_ps(a, mc, _MM_SHUFFLE(2, 0, 3, 0)));
            _mm_storeu_ps(g + i, _mm_shuffle_ps(am, mc2, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(b + i, _mm_shuffle_ps(am2, cc, _MM_SHUFFLE(2, 0, 2, 0)));
        }
        for (; i < n; ++i, RGB += 3) {
            r[i] = RGB[0];
            g[i] = RGB[1];
            b[i] = RGB[2];
        }
    }

private:
    TFImage *m_image = nullptr;
    TDataContainerRGB *m_planes = nullptr;
    float *m_buffer = nullptr;
    int m_left = 0, m_top = 0;
};

struct TInPlaceSetup
{
    std::string ThreadName;       // the thread's name (first 15 characters kept)
    const char *ToolName = "";    // in log lines: "ERROR: <ToolName> failed: ..."
    uint32_t DoneMessage = 0;
    int RedrawEvery = 250;        // N
    const char *ShutdownLine = nullptr; // written to qDebug() when the loop ends
    bool StopsBetweenRows = true; // the full run tests the terminated flag before each block of rows
    bool ThroughContainer = false;
    // Columns of one row handed to one pool task in a preview, and the
    // smallest piece a full run cuts a row into. Filters whose pixel costs
    // many taps want small pieces, so that a row keeps every core busy.
    int ColumnsPerPiece = 1024;
};

// Progress rules of the tools, pure functions of the row and the height.
namespace progress {
// After row y when y is a multiple of Step: Round(y / Height x 100).
std::optional<int> atRows(int y, int Height, int Step);
// After row y when y + 1 is a multiple of Step: Round((y + 1) / Height x 100).
std::optional<int> afterRows(int y, int Height, int Step);
} // namespace progress

class TInPlaceWorkerBase : public oi::WorkerThread
{
public:
    ~TInPlaceWorkerBase() override;

    // GUI thread, before the first Start: the image the tool reads and (full
    // run) changes, the display bitmap as it was when the dialog was shown
    // (kept for the worker's life), and the first visible row.
    void SetTarget(TFImage *Image, oi::Bitmap24Ptr PreviewBitmap, int PreviewStartRow);
    // Starts the thread for its once-only preparation without asking for a
    // run (a tool whose first preview waits for a control change).
    void StartPreparation() { Start(); }

    // A full run has been handed over and no failure has opened the
    // hand-over again.
    virtual bool FullRunHandedOver() const = 0;
    // After a failed full run: whether it had written an image row.
    bool FailedRunChangedImage() const { return m_failedChangedImage.load(); }
    const TInPlaceSetup &Setup() const { return m_setup; }
    // The row a preview starts at: the requested row clamped into the area,
    // or -1 when the area is empty.
    int PreviewStart(int Width, int Height) const;

protected:
    explicit TInPlaceWorkerBase(TInPlaceSetup Setup);

    // ---- Hooks (see the comment at the top) ----
    virtual bool PrepareOnce() { return true; }
    virtual void PrepareRun(TRunKind Kind) = 0;
    virtual void ComputeRow(int y, int x0, int x1, float *Out) const = 0;
    // Rows y0..y1-1, columns x0..x1-1 into Target; called from pool threads
    // at once for different blocks. By default each row goes to ComputeRow,
    // straight into the target's memory where it keeps RGB triples, else
    // through a small buffer on the stack.
    virtual void ComputeRows(int y0, int y1, int x0, int x1, const TRowTarget &Target) const;
    virtual std::optional<int> ProgressAfterRow(int y, int Height) const { return std::nullopt; }
    virtual TArea Area(int Width, int Height) const { return TArea{0, 0, Width, Height}; }
    virtual int FirstPreviewRow(int Requested) const { return Requested; }
    // A preview drew its last row: runs just before the closing repaint (a
    // tool's own preview-done message goes here).
    virtual void PreviewEnded() {}
    // The loop ends: the tool frees its own data and posts its exit message.
    virtual void LoopEnding() {}

    // The image and the run's target (valid on the worker thread).
    TFImage *Image() const { return m_image; }

    // ---- The typed hand-over, kept by TInPlaceWorker<P> ----
    // Copies the newest hand-over into the run's snapshot when it is newer
    // than the last one taken; Preview tells its kind.
    virtual bool TakeNewHandOver(bool &Preview) = 0;
    // Lets hand-overs in again after a failed full run.
    virtual void ReopenHandOver() = 0;
    // Set by the hand-over (inside its lock): the newest sequence number.
    std::atomic<uint64_t> m_latestSeq{0};
    uint64_t m_takenSeq = 0; // worker thread only

private:
    void RunJob() final;
    void JobEnded() final;
    void LoopEnded() final;

    // Takes the requests and the newest hand-over; false when there is none.
    bool TakeRequest(bool &Preview);
    // Returns true when the preview turned into a full run (to be run now).
    bool RunPreview();
    void RunFull();
    void DrawRow(oi::Bitmap24 &Bitmap, int y, const TArea &Area);

    const TInPlaceSetup m_setup;
    TFImage *m_image = nullptr;
    oi::Bitmap24Ptr m_preview;
    int m_startRow = 0;
    bool m_prepared = false;
    std::optional<int32_t> m_doneStatus; // posted by JobEnded
    std::atomic<bool> m_failedChangedImage{false};
};

template <class P> class TInPlaceWorker : public TInPlaceWorkerBase
{
public:
    // GUI thread: hands over the whole parameter set with the run kind and
    // starts the worker. False (nothing handed over, nothing started) once a
    // full run has been handed over.
    bool HandOver(const P &Params, bool Preview)
    {
        bool accepted = false;
        m_handOver.Update([&](THandOver &h) {
            if (h.Final)
                return;
            h.Params = Params;
            h.Preview = Preview;
            h.Final = !Preview;
            h.Seq = m_latestSeq.load() + 1;
            m_latestSeq.store(h.Seq);
            accepted = true;
        });
        if (accepted)
            Start();
        return accepted;
    }
    // The last parameter set handed over.
    P HandedOver() const { return m_handOver.Get().Params; }
    bool FullRunHandedOver() const override { return m_handOver.Get().Final; }

protected:
    using TInPlaceWorkerBase::TInPlaceWorkerBase;
    // The run's snapshot (worker thread only).
    const P &Params() const { return m_run; }

private:
    struct THandOver
    {
        P Params{};
        bool Preview = true;
        bool Final = false;
        uint64_t Seq = 0;
    };
    bool TakeNewHandOver(bool &Preview) override
    {
        bool fresh = false;
        m_handOver.Update([&](const THandOver &h) {
            if (h.Seq == m_takenSeq)
                return;
            m_takenSeq = h.Seq;
            m_run = h.Params;
            Preview = h.Preview;
            fresh = true;
        });
        return fresh;
    }
    void ReopenHandOver() override
    {
        m_handOver.Update([](THandOver &h) { h.Final = false; });
    }

    oi::WorkerParameters<THandOver> m_handOver;
    P m_run{};
};

// A tool whose output pixel depends on its input pixel alone. Derived has
//   TRGB96Pixel Pixel(const TRGB96Pixel &In) const;
// (the pure pixel function with the run's state, clamped as the tool says).
template <class P, class Derived> class TPointToolWorker : public TInPlaceWorker<P>
{
protected:
    using TInPlaceWorker<P>::TInPlaceWorker;
    void ComputeRow(int y, int x0, int x1, float *Out) const override
    {
        const float *in = this->Image()->GetScanLine(y) + 3 * static_cast<size_t>(x0);
        const Derived &self = static_cast<const Derived &>(*this);
        for (int x = x0; x < x1; ++x, in += 3, Out += 3) {
            const TRGB96Pixel o = self.Pixel(TRGB96Pixel{in[0], in[1], in[2]});
            Out[0] = o.Red;
            Out[1] = o.Green;
            Out[2] = o.Blue;
        }
    }
};

// A tool whose output pixel is read from a neighbourhood of the image. Filter
// is the run's prepared filter, a plain class callable without a thread:
//   Filter(const P &Params, const TFImage &Image);   // prepare from a snapshot
//   TRGB96Pixel Pixel(int x, int y) const;            // output pixel, clamped
// Such a tool must run its full job through a container (the image has to
// stay as it was until the last row).
template <class P, class Filter> class TFilterToolWorker : public TInPlaceWorker<P>
{
protected:
    using TInPlaceWorker<P>::TInPlaceWorker;
    void PrepareRun(TRunKind) override { m_filter.emplace(this->Params(), *this->Image()); }
    // A filter with a block routine,
    //   void Rows(int y0, int y1, int x0, int x1, const TRowTarget &Target) const;
    // (the same pixels as Pixel), gets the blocks of rows.
    void ComputeRows(int y0, int y1, int x0, int x1, const TRowTarget &Target) const override
    {
        if constexpr (requires(const Filter &f) { f.Rows(y0, y1, x0, x1, Target); })
            m_filter->Rows(y0, y1, x0, x1, Target);
        else
            TInPlaceWorker<P>::ComputeRows(y0, y1, x0, x1, Target);
    }
    void ComputeRow(int y, int x0, int x1, float *Out) const override
    {
        const Filter &f = *m_filter;
        for (int x = x0; x < x1; ++x, Out += 3) {
            const TRGB96Pixel o = f.Pixel(x, y);
            Out[0] = o.Red;
            Out[1] = o.Green;
            Out[2] = o.Blue;
        }
    }
    std::optional<Filter> m_filter;
};

} // namespace oi::inplace
