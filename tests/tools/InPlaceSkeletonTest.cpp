// The in-place skeleton with a fake tool: the run rules in every worker state,
// the repaint cadence, progress, the container path, failures and random
// timings.
#include "FakeInPlaceTool.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "platform/Rounding.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <chrono>
#include <random>
#include <thread>

using namespace oitest;
using oi::inplace::TRunKind;

namespace {

TRGB96Pixel inputPixel(int x, int y) { return TRGB96Pixel{0.01f * x, 0.01f * y, 0.5f}; }

struct Rig
{
    Rig(int W, int H, int StartRow, FakeOptions Options) : width(W), height(H)
    {
        fillImage(img, W, H, inputPixel);
        bmp = oi::Bitmap24::create(W, H);
        bmp->fill(7, 7, 7);
        tool = std::make_unique<FakeInPlaceTool>(H, Options);
        tool->SetTarget(&img, bmp, StartRow);
    }
    // Lets the messages posted so far arrive.
    void deliver()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    bool settle()
    {
        const bool ok = waitUntil([&] { return tool->Idle(); }, 20000);
        deliver();
        return ok;
    }
    size_t dones() const { return messages.of(FakeInPlaceTool::DoneMessage).size(); }
    // Every pixel is its input plus add.
    bool imageIsInputPlus(float add) const
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const TRGB96Pixel p = img.GetPixelRGB96(x, y), q = inputPixel(x, y);
                if (p.Red != q.Red + add || p.Green != q.Green + add || p.Blue != q.Blue + add)
                    return false;
            }
        return true;
    }
    // Display rows from Start hold the input plus add as bytes; rows above
    // keep their old bytes.
    bool displayShows(int Start, float add) const
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const TRGB96Pixel q = inputPixel(x, y);
                const QRgb want = y < Start ? qRgb(7, 7, 7)
                                            : qRgb(oi::unitToByte(q.Red + add), oi::unitToByte(q.Green + add),
                                                   oi::unitToByte(q.Blue + add));
                if (bmp->pixel(x, y) != want)
                    return false;
            }
        return true;
    }
    std::vector<int> redrawRowsFromMarkers() const
    {
        // The row drawn last before each repaint (-1 when none was).
        std::vector<int> out;
        int last = -1;
        for (const ReceivedMessage &m : messages.received) {
            if (m.msg == kRowMarker)
                last = int(m.wParam);
            else if (m.msg == oi::WM_REDRAW_DISPLAY)
                out.push_back(last);
        }
        return out;
    }

    int width, height;
    TFImage img;
    oi::Bitmap24Ptr bmp;
    MessageRecorder messages;
    std::unique_ptr<FakeInPlaceTool> tool;
};

enum class State { Idle, Drawing, LastRow, FullRun };
enum class Action { Change, Ok, ChangeAfterOk, Cancel };
const char *name(State s)
{
    switch (s) {
    case State::Idle: return "idle";
    case State::Drawing: return "drawing";
    case State::LastRow: return "last row";
    case State::FullRun: return "full run";
    }
    return "";
}
const char *name(Action a)
{
    switch (a) {
    case Action::Change: return "change";
    case Action::Ok: return "OK";
    case Action::ChangeAfterOk: return "change after OK";
    case Action::Cancel: return "Cancel";
    }
    return "";
}

constexpr FakeParams kFirst{0.1f, 1}, kChange{0.2f, 2}, kOk{0.25f, 3}, kLate{0.4f, 4};

} // namespace

// Each OK gives exactly one full run over every row with the OK's values and
// one done message; a change restarts the preview at the start row with the
// new values; Cancel always joins and posts nothing.
TEST(InPlaceSkeleton, EveryStateAndRequest)
{
    constexpr int W = 20, H = 40, Start = 10, HoldRow = 20;
    for (State state : {State::Idle, State::Drawing, State::LastRow, State::FullRun}) {
        for (Action action : {Action::Change, Action::Ok, Action::ChangeAfterOk, Action::Cancel}) {
            SCOPED_TRACE(std::string(name(state)) + " x " + name(action));
            Rig r(W, H, Start, FakeOptions{8});
            FakeInPlaceTool &t = *r.tool;
            switch (state) {
            case State::Idle:
                ASSERT_TRUE(t.HandOver(kFirst, true));
                ASSERT_TRUE(r.settle());
                break;
            case State::Drawing:
            case State::LastRow:
                t.HoldAt(state == State::Drawing ? HoldRow : H - 1, TRunKind::Preview);
                ASSERT_TRUE(t.HandOver(kFirst, true));
                ASSERT_TRUE(waitUntil([&] { return t.Reached(); }, 10000));
                break;
            case State::FullRun:
                ASSERT_TRUE(t.HandOver(kFirst, true));
                ASSERT_TRUE(r.settle());
                t.HoldAt(HoldRow, TRunKind::Full);
                ASSERT_TRUE(t.HandOver(kOk, false));
                ASSERT_TRUE(waitUntil([&] { return t.Reached(); }, 10000));
                break;
            }
            const bool okGiven = state == State::FullRun || action == Action::Ok || action == Action::ChangeAfterOk;
            switch (action) {
            case Action::Change:
                EXPECT_EQ(t.HandOver(kChange, true), state != State::FullRun);
                break;
            case Action::Ok:
                EXPECT_EQ(t.HandOver(kOk, false), state != State::FullRun);
                break;
            case Action::ChangeAfterOk:
                EXPECT_EQ(t.HandOver(kOk, false), state != State::FullRun);
                EXPECT_FALSE(t.HandOver(kLate, true)); // OK is final
                break;
            case Action::Cancel:
                t.Terminate();
                break;
            }
            t.Release();
            if (action == Action::Cancel) {
                EXPECT_TRUE(t.Shutdown(-1));
                r.deliver();
                EXPECT_EQ(r.dones(), 0u);
                EXPECT_EQ(t.FullRuns(), state == State::FullRun ? 1 : 0);
                continue;
            }
            ASSERT_TRUE(r.settle());
            if (okGiven) {
                EXPECT_EQ(r.dones(), 1u);
                EXPECT_EQ(r.messages.of(FakeInPlaceTool::DoneMessage)[0].lParam, 0);
                EXPECT_EQ(t.FullRuns(), 1);
                EXPECT_EQ(t.FullAdd(), kOk.Add);
                for (int y = 0; y < H; ++y)
                    ASSERT_EQ(t.FullCalls(y), 1) << "row " << y;
                EXPECT_TRUE(r.imageIsInputPlus(kOk.Add));
                if (state == State::Drawing) {
                    EXPECT_EQ(t.PreviewCalls(HoldRow + 1), 0) << "the preview finishes its row, then the full run";
                }
            } else {
                EXPECT_EQ(r.dones(), 0u);
                EXPECT_EQ(t.FullRuns(), 0);
                EXPECT_TRUE(r.imageIsInputPlus(0.0f));
                EXPECT_TRUE(r.displayShows(Start, kChange.Add)) << "the new values from the start row down";
                for (int y = 0; y < Start; ++y)
                    ASSERT_EQ(t.PreviewCalls(y), 0);
                // The restart goes back to the start row once more.
                EXPECT_EQ(t.PreviewCalls(Start), 2);
                EXPECT_EQ(t.PreviewCalls(H - 1), state == State::Drawing ? 1 : 2);
            }
            EXPECT_TRUE(t.Shutdown(-1));
        }
    }
}

// A request that arrives while a preview ends is not lost: it runs once more.
TEST(InPlaceSkeleton, RequestAtTheEndOfAPreviewRunsOnce)
{
    Rig r(8, 6, 0, FakeOptions{4});
    FakeInPlaceTool &t = *r.tool;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(t.HandOver(FakeParams{0.01f * (i % 10), i}, true));
    }
    ASSERT_TRUE(t.HandOver(kChange, true));
    ASSERT_TRUE(r.settle());
    EXPECT_TRUE(r.displayShows(0, kChange.Add));
    ASSERT_TRUE(t.HandOver(kOk, false));
    ASSERT_TRUE(r.settle());
    EXPECT_EQ(r.dones(), 1u);
    EXPECT_TRUE(r.imageIsInputPlus(kOk.Add));
    EXPECT_FALSE(t.Active());
}

struct CadenceCase
{
    int Height, Start, N;
    std::vector<int> RepaintAfter; // -1: the repaint at the end
};

// Repaints after row y when y + 1 is a multiple of N, and once at the end.
TEST(InPlaceSkeleton, RepaintCadence)
{
    const CadenceCase cases[] = {
        {1000, 999, 250, {999, 999}}, // the last row alone: one row, then the repaints
        {1001, 1000, 250, {1000}},
        {1000, 300, 250, {499, 749, 999, 999}},
        {1000, 300, 500, {499, 999, 999}},
        {1000, 5000, 500, {999, 999}}, // a start row past the end is clamped
        {1000, -7, 500, {499, 999, 999}},
        {1, 0, 250, {0}},
    };
    for (const CadenceCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Height << " rows from " << c.Start << " N " << c.N);
        FakeOptions o{c.N};
        o.MarkRows = true;
        Rig r(3, c.Height, c.Start, o);
        ASSERT_TRUE(r.tool->HandOver(kFirst, true));
        ASSERT_TRUE(r.settle());
        EXPECT_EQ(r.redrawRowsFromMarkers(), c.RepaintAfter);
        // The tool's end-of-preview hook runs just before the closing repaint.
        ASSERT_GE(r.messages.received.size(), 2u);
        EXPECT_EQ(r.messages.received[r.messages.received.size() - 2].msg, kPreviewEndMarker);
        EXPECT_EQ(r.messages.received.back().msg, oi::WM_REDRAW_DISPLAY);
        const int first = std::clamp(c.Start, 0, c.Height - 1);
        for (int y = 0; y < c.Height; ++y)
            ASSERT_EQ(r.tool->PreviewCalls(y), y >= first ? 1 : 0) << y;
        EXPECT_TRUE(r.displayShows(first, kFirst.Add));
    }
}

// Progress from the tool's rule, in row order, then the done message.
TEST(InPlaceSkeleton, ProgressAndContainer)
{
    for (bool container : {false, true}) {
        SCOPED_TRACE(container ? "through a container" : "in place");
        FakeOptions o{250};
        o.ProgressStep = 100;
        o.ThroughContainer = container;
        Rig r(5, 1000, 0, o);
        ASSERT_TRUE(r.tool->HandOver(kOk, false));
        ASSERT_TRUE(r.settle());
        std::vector<intptr_t> seen;
        bool doneLast = false;
        for (const ReceivedMessage &m : r.messages.received) {
            if (m.msg == oi::WM_WORK_PROGRESS)
                seen.push_back(m.wParam);
            doneLast = m.msg == FakeInPlaceTool::DoneMessage;
        }
        EXPECT_EQ(seen, (std::vector<intptr_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
        EXPECT_TRUE(doneLast);
        EXPECT_TRUE(r.imageIsInputPlus(kOk.Add));
        EXPECT_TRUE(r.messages.of(oi::WM_REDRAW_DISPLAY).empty());
    }
}

// A failed full run: done with -1, nothing written, the hand-over open again.
TEST(InPlaceSkeleton, FailedFullRunReportsAndReopens)
{
    FakeOptions o{250};
    o.FailFullPrepare = true;
    Rig r(4, 4, 0, o);
    LogCapture log;
    ASSERT_TRUE(r.tool->HandOver(kOk, false));
    ASSERT_TRUE(r.settle());
    ASSERT_EQ(r.dones(), 1u);
    EXPECT_EQ(r.messages.of(FakeInPlaceTool::DoneMessage)[0].lParam, -1);
    EXPECT_FALSE(r.tool->FailedRunChangedImage());
    EXPECT_FALSE(r.tool->FullRunHandedOver());
    EXPECT_TRUE(r.imageIsInputPlus(0.0f));
    EXPECT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("ERROR: Fake failed: test failure.")); }));
    EXPECT_TRUE(r.tool->HandOver(kChange, true));
    ASSERT_TRUE(r.settle());
    EXPECT_TRUE(r.displayShows(0, kChange.Add));
}

// Tiny images complete both runs.
TEST(InPlaceSkeleton, TinyImages)
{
    for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 1}, std::pair{1, 7}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        FakeOptions o{250};
        o.ProgressStep = 1;
        Rig r(w, h, h - 1, o);
        ASSERT_TRUE(r.tool->HandOver(kFirst, true));
        ASSERT_TRUE(r.settle());
        EXPECT_TRUE(r.displayShows(h - 1, kFirst.Add));
        ASSERT_TRUE(r.tool->HandOver(kOk, false));
        ASSERT_TRUE(r.settle());
        EXPECT_EQ(r.dones(), 1u);
        EXPECT_TRUE(r.imageIsInputPlus(kOk.Add));
    }
}

// Thousands of random timings of changes, OK and Cancel: never a second full
// run, never a lost OK, never a hang, every pixel either as it was or changed
// once with the OK's values. A fixed number of rounds: a slow or loaded
// machine takes longer, it does not check less.
TEST(InPlaceSkeleton, RandomTimings)
{
    std::mt19937 rng(20261217);
    int iterations = 0;
    for (; iterations < 3000; ++iterations) {
        FakeOptions o{int(rng() % 5) + 1};
        o.StopsBetweenRows = rng() % 2;
        o.ThroughContainer = rng() % 2;
        o.ProgressStep = int(rng() % 4);
        const int w = 1 + int(rng() % 12), h = 1 + int(rng() % 30);
        Rig r(w, h, int(rng() % h), o);
        FakeInPlaceTool &t = *r.tool;
        bool okAccepted = false, cancelled = false;
        const int steps = 1 + int(rng() % 8);
        for (int s = 0; s < steps && !cancelled; ++s) {
            switch (rng() % 6) {
            case 0:
            case 1:
                t.HandOver(FakeParams{0.05f, s}, true);
                break;
            case 2:
                okAccepted |= t.HandOver(kOk, false);
                break;
            case 3:
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
                break;
            case 4:
                std::this_thread::yield();
                break;
            case 5:
                if (rng() % 3 == 0) {
                    ASSERT_TRUE(t.Shutdown(-1));
                    cancelled = true;
                }
                break;
            }
        }
        if (!cancelled) {
            ASSERT_TRUE(r.settle()) << "iteration " << iterations;
            if (okAccepted) {
                ASSERT_EQ(r.dones(), 1u) << "iteration " << iterations;
                ASSERT_TRUE(r.imageIsInputPlus(kOk.Add)) << "iteration " << iterations;
            } else {
                ASSERT_EQ(r.dones(), 0u);
            }
        }
        ASSERT_TRUE(t.Shutdown(-1));
        r.deliver();
        ASSERT_LE(r.dones(), 1u);
        ASSERT_LE(t.FullRuns(), 1);
        for (int y = 0; y < h; ++y)
            ASSERT_LE(t.FullCalls(y), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TRGB96Pixel p = r.img.GetPixelRGB96(x, y), q = inputPixel(x, y);
                ASSERT_TRUE(p.Red == q.Red || p.Red == q.Red + kOk.Add) << "iteration " << iterations;
            }
    }
    EXPECT_GE(iterations, 1000);
}

// The once-only preparation: run alone by StartPreparation, once before the
// first run, never again; when it fails the worker ends without a run.
TEST(InPlaceSkeleton, OnceOnlyPreparation)
{
    {
        Rig r(4, 4, 0, FakeOptions{250});
        r.tool->StartPreparation();
        ASSERT_TRUE(r.settle());
        EXPECT_EQ(r.tool->PrepareOnceCalls(), 1);
        EXPECT_EQ(r.tool->PreviewRuns(), 0) << "an idle start draws nothing";
        EXPECT_TRUE(r.displayShows(4, 0.0f));
        ASSERT_TRUE(r.tool->HandOver(kFirst, true));
        ASSERT_TRUE(r.settle());
        ASSERT_TRUE(r.tool->HandOver(kOk, false));
        ASSERT_TRUE(r.settle());
        EXPECT_EQ(r.tool->PrepareOnceCalls(), 1);
        EXPECT_TRUE(r.displayShows(0, kFirst.Add));
        EXPECT_TRUE(r.imageIsInputPlus(kOk.Add));
        EXPECT_TRUE(r.tool->Shutdown(-1));
        r.deliver();
        EXPECT_EQ(r.messages.of(kLoopEndMarker).size(), 1u);
    }
    {
        FakeOptions o{250};
        o.FailPrepareOnce = true;
        Rig r(4, 4, 0, o);
        LogCapture log;
        ASSERT_TRUE(r.tool->HandOver(kFirst, true));
        // The worker ends by itself; the owner's join still works.
        ASSERT_TRUE(r.tool->WaitFor(10000));
        r.deliver();
        EXPECT_EQ(r.messages.of(kLoopEndMarker).size(), 1u);
        EXPECT_EQ(r.tool->PreviewRuns(), 0);
        EXPECT_TRUE(r.tool->Terminated());
        EXPECT_TRUE(r.tool->Shutdown(-1));
    }
}

// A rule with a value after every row: each value is posted once, when it
// changes, in row order (what the status line showed row by row); rows far
// wider than a block are cut into pieces and still computed once each.
TEST(InPlaceSkeleton, ProgressPostedWhenItsValueChanges)
{
    for (auto [w, h] : {std::pair{7, 1000}, std::pair{40000, 3}}) {
        for (bool container : {false, true}) {
            SCOPED_TRACE(::testing::Message() << w << " x " << h << (container ? " through a container" : " in place"));
            FakeOptions o{250};
            o.ProgressStep = 1;
            o.ThroughContainer = container;
            Rig r(w, h, 0, o);
            ASSERT_TRUE(r.tool->HandOver(kOk, false));
            ASSERT_TRUE(r.settle());
            std::vector<intptr_t> seen, want;
            for (const ReceivedMessage &m : r.messages.received)
                if (m.msg == oi::WM_WORK_PROGRESS)
                    seen.push_back(m.wParam);
            for (int y = 0; y < h; ++y) {
                const int v = oi::roundHalfEven32(double(y) / h * 100.0);
                if (want.empty() || want.back() != v)
                    want.push_back(v);
            }
            EXPECT_EQ(seen, want);
            EXPECT_EQ(r.dones(), 1u);
            EXPECT_TRUE(r.imageIsInputPlus(kOk.Add));
        }
    }
}
