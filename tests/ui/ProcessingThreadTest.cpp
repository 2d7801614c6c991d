// The adjustment worker on a fake 3000-row image, without a window: restart
// rule, message order, apply, termination and the apply-then-preview race.
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "platform/Messaging.h"
#include "ui/MessageSpy.h"
#include "ui/adjust/ProcessingThread.h"
#include <QCoreApplication>
#include <QObject>
#include "platform/Rounding.h"
#include <QtGlobal>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

using Msg = oitest::SpiedMessage;
using MessageLog = oitest::MessageSpy;

constexpr int W = 64;
constexpr int H = 3000;

// A 64 x 3000 image with a gradient along each row.
void fillImage(TFImageUndo &img)
{
    ASSERT_TRUE(img.NewImage(W, H));
    for (int y = 0; y < H; ++y) {
        float *row = img.GetScanLine(y);
        for (int x = 0; x < W; ++x) {
            row[3 * x] = x / float(W - 1);
            row[3 * x + 1] = 0.5f;
            row[3 * x + 2] = (y % 100) / 99.0f;
        }
    }
}

TAdjustParameters previewParams(TFImage *img, int32_t brightness)
{
    TAdjustParameters p;
    p.DataSouce = img;
    p.DoBriCon = true;
    p.Gamma = 1.0f;
    p.Brightness = brightness;
    return p;
}

// Rows seen by the hook, in order, from the worker thread.
struct RowTrace
{
    std::mutex m;
    std::vector<int> rows;
    void add(int r)
    {
        std::lock_guard<std::mutex> l(m);
        rows.push_back(r);
    }
    std::vector<int> get()
    {
        std::lock_guard<std::mutex> l(m);
        return rows;
    }
};

uint8_t expectedRedByte(const TAdjustParameters &p, float r, float g, float b)
{
    TAdjustTables t;
    BuildLookupTables(p, int64_t(W) * H, t);
    uint16_t out[3];
    AdjustPixel(t, PixelStagesFor(p), r, g, b, out);
    return static_cast<uint8_t>(out[0] >> 8);
}

// The message receiver, the fake image, its display bitmap and the worker.
class ProcessingThread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fillImage(img);
        dest = oi::Bitmap24::create(W, H);
        worker.SetBitmaps(dest, dest);
    }
    MessageLog log;
    TFImageUndo img;
    oi::Bitmap24Ptr dest;
    TProcessingThread worker;
};

} // namespace

TEST_F(ProcessingThread, ChangeAfterRow500RestartsAfterRow1000)
{
    RowTrace trace;
    bool changedOnce = false;
    const TAdjustParameters second = previewParams(&img, 80);
    worker.SetRowHook([&](int row, bool) {
        trace.add(row);
        if (row == 500 && !changedOnce) {
            changedOnce = true;
            worker.SetParameters(second);
            worker.Changed = true;
            worker.Start();
        }
    });
    worker.SetParameters(previewParams(&img, -50));
    worker.Changed = true;
    worker.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return log.count(oi::WM_ADJUST_PREVIEW_DONE) == 2; }, 20000));
    ASSERT_TRUE(worker.WaitIdle(5000));
    QCoreApplication::processEvents();

    // Rows 0..1000 of the first pass, then two full passes: the restarted one
    // and the one more run that the change's Start requested.
    const std::vector<int> rows = trace.get();
    ASSERT_EQ(rows.size(), size_t(1001 + 2 * H));
    for (int i = 0; i <= 1000; ++i)
        ASSERT_EQ(rows[i], i);
    for (int i = 0; i < 2 * H; ++i)
        ASSERT_EQ(rows[1001 + i], i % H);

    using namespace oi;
    const std::vector<uint32_t> expected = {WM_REDRAW_DISPLAY, WM_REDRAW_DISPLAY, WM_REDRAW_DISPLAY, WM_REDRAW_DISPLAY,
                                            WM_ADJUST_PREVIEW_DONE, WM_REDRAW_DISPLAY, WM_REDRAW_DISPLAY,
                                            WM_REDRAW_DISPLAY, WM_ADJUST_PREVIEW_DONE};
    EXPECT_EQ(log.ids(), expected);
    for (const Msg &m : log.msgs) {
        if (m.id == WM_ADJUST_PREVIEW_DONE) {
            EXPECT_GE(m.w, 0);
            EXPECT_EQ(m.l, 0);
        }
    }
    // The picture shows the second parameter set; the float image is untouched.
    const float r = img.GetScanLine(2999)[3 * 40];
    EXPECT_EQ(dest->pixel(40, 2999) >> 16 & 0xFF, expectedRedByte(second, r, 0.5f, (2999 % 100) / 99.0f));
    EXPECT_FLOAT_EQ(img.GetScanLine(10)[3 * 40], 40 / 63.0f);
    EXPECT_FALSE(worker.Changed.load());
}

// A restart takes the newest request whole: its display bitmap as well as
// its parameters, so the picture never goes to a bitmap no longer shown.
TEST_F(ProcessingThread, RestartDrawsIntoTheNewRequestsBitmap)
{
    const oi::Bitmap24Ptr other = oi::Bitmap24::create(W, H);
    const TAdjustParameters second = previewParams(&img, 80);
    bool changedOnce = false;
    worker.SetRowHook([&](int row, bool) {
        if (row == 500 && !changedOnce) {
            changedOnce = true;
            worker.SetBitmaps(other, other);
            worker.SetParameters(second);
            worker.Changed = true; // no new Start: only the restart draws
        }
    });
    worker.SetParameters(previewParams(&img, -50));
    worker.Changed = true;
    worker.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return log.count(oi::WM_ADJUST_PREVIEW_DONE) == 1; }, 20000));
    ASSERT_TRUE(worker.WaitIdle(5000));
    for (int y : {0, 1500, 2999}) {
        const float r = img.GetScanLine(y)[3 * 40];
        EXPECT_EQ(other->pixel(40, y) >> 16 & 0xFF, expectedRedByte(second, r, 0.5f, (y % 100) / 99.0f)) << y;
    }
    // The old bitmap kept what the first pass drew before the restart.
    EXPECT_EQ(dest->pixel(40, 2999) & 0xFFFFFF, 0u);
}

// A restart onto a taller bitmap accounts for every row of the new one.
TEST_F(ProcessingThread, RestartOntoATallerBitmapCoversAllItsRows)
{
    const int taller = H + 130;
    const oi::Bitmap24Ptr other = oi::Bitmap24::create(W, taller);
    RowTrace trace;
    bool changedOnce = false;
    worker.SetRowHook([&](int row, bool) {
        trace.add(row);
        if (row == 500 && !changedOnce) {
            changedOnce = true;
            worker.SetBitmaps(other, other);
            worker.SetParameters(previewParams(&img, 20));
            worker.Changed = true;
        }
    });
    worker.SetParameters(previewParams(&img, -50));
    worker.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return log.count(oi::WM_ADJUST_PREVIEW_DONE) == 1; }, 20000));
    ASSERT_TRUE(worker.WaitIdle(5000));
    const std::vector<int> rows = trace.get();
    ASSERT_EQ(rows.size(), size_t(1001 + taller));
    for (int i = 0; i < taller; ++i)
        ASSERT_EQ(rows[1001 + i], i);
}

TEST_F(ProcessingThread, ChangeWithinTheFirstThousandRowsDoesNotRestart)
{
    RowTrace trace;
    std::atomic<int> starts{0};
    worker.SetRowHook([&](int row, bool) {
        trace.add(row);
        if (row == 1500 && starts.fetch_add(1) == 0) {
            // Two Starts without a change: exactly one more run.
            worker.Start();
            worker.Start();
        }
        if (row == 200 && starts.load() == 1) {
            starts = 2;
            worker.SetParameters(previewParams(&img, 30));
            worker.Changed = true; // seen only past row 1000 of this run
        }
    });
    worker.SetParameters(previewParams(&img, 10));
    worker.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return log.count(oi::WM_ADJUST_PREVIEW_DONE) == 2; }, 20000));
    ASSERT_TRUE(worker.WaitIdle(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(oi::WM_ADJUST_PREVIEW_DONE), 2);
    // Second run: row 200 set the change, so it restarts after row 1000.
    const std::vector<int> rows = trace.get();
    EXPECT_EQ(rows.size(), size_t(H + 1001 + H));
}

TEST_F(ProcessingThread, ApplyReportsEveryRowThenDone)
{
    TAdjustParameters p = previewParams(&img, 40);
    p.Preview = false;
    const float r0 = img.GetScanLine(7)[3 * 20], b0 = img.GetScanLine(7)[3 * 20 + 2];
    worker.SetParameters(p);
    worker.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return log.count(oi::WM_ADJUST_APPLY_DONE) == 1; }, 20000));
    ASSERT_EQ(log.count(oi::WM_WORK_PROGRESS), H);
    for (int y = 0; y < H; ++y) {
        ASSERT_EQ(log.msgs[y].id, oi::WM_WORK_PROGRESS);
        ASSERT_EQ(log.msgs[y].w, oi::roundHalfEven32(100.0 * y / H)) << y;
    }
    EXPECT_EQ(log.msgs.back().id, oi::WM_ADJUST_APPLY_DONE);
    EXPECT_EQ(log.msgs.back().l, 0);
    EXPECT_EQ(log.count(oi::WM_REDRAW_DISPLAY), 0);

    // The float image now holds the 16-bit results.
    TAdjustTables t;
    BuildLookupTables(p, 0, t);
    uint16_t out[3];
    AdjustPixel(t, PixelStagesFor(p), r0, 0.5f, b0, out);
    EXPECT_EQ(img.GetScanLine(7)[3 * 20], static_cast<float>(out[0] / 65535.0));
    EXPECT_EQ(img.GetScanLine(7)[3 * 20 + 2], static_cast<float>(out[2] / 65535.0));
}

TEST_F(ProcessingThread, TerminationDuringApplyPostsNoDone)
{
    worker.SetRowHook([&](int row, bool apply) {
        if (apply && row == 500)
            worker.Terminate();
    });
    TAdjustParameters p = previewParams(&img, 90);
    p.Preview = false;
    worker.SetParameters(p);
    worker.Start();
    ASSERT_TRUE(worker.WaitFor(10000)); // the hook's termination ends the loop
    ASSERT_TRUE(worker.Shutdown(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(oi::WM_ADJUST_APPLY_DONE), 0);
    EXPECT_EQ(log.count(oi::WM_WORK_PROGRESS), 501);
    // Rows 0..500 changed, the rest untouched.
    EXPECT_NE(img.GetScanLine(500)[3 * 30], 30 / 63.0f);
    EXPECT_EQ(img.GetScanLine(501)[3 * 30], 30 / 63.0f);
}

TEST_F(ProcessingThread, ApplyThenAPreviewRequestStillApplies)
{
    // The wheel case: a preview asked for right after Apply Permanently.
    TAdjustParameters apply = previewParams(&img, 60);
    apply.Preview = false;
    worker.SetParameters(apply);
    worker.Start();
    worker.SetParameters(previewParams(&img, 61));
    worker.Changed = true;
    worker.Start();
    ASSERT_TRUE(oitest::waitUntil([&] { return log.count(oi::WM_ADJUST_PREVIEW_DONE) == 1; }, 20000));
    ASSERT_EQ(log.count(oi::WM_ADJUST_APPLY_DONE), 1);
    int applyAt = -1, previewAt = -1;
    for (size_t i = 0; i < log.msgs.size(); ++i) {
        if (log.msgs[i].id == oi::WM_ADJUST_APPLY_DONE)
            applyAt = int(i);
        if (log.msgs[i].id == oi::WM_ADJUST_PREVIEW_DONE)
            previewAt = int(i);
    }
    EXPECT_LT(applyAt, previewAt);
    EXPECT_NE(img.GetScanLine(0)[3 * 30], 30 / 63.0f); // applied
}

TEST_F(ProcessingThread, PreviewWithoutBitmapOrImageDoesNothing)
{
    worker.SetBitmaps(nullptr, nullptr);
    worker.SetParameters(previewParams(&img, 10)); // no display bitmap yet
    worker.Start();
    ASSERT_TRUE(worker.WaitIdle(5000));
    worker.SetBitmaps(oi::Bitmap24::create(W, H), nullptr);
    worker.SetParameters(previewParams(nullptr, 10)); // no image
    worker.Start();
    ASSERT_TRUE(worker.WaitIdle(5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.msgs.empty());
}

TEST(ProcessingThreadEnd, ShutdownSaysGoodbyeToTheDebugger)
{
    static QStringList debugLines;
    debugLines.clear();
    auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        debugLines << text;
    });
    {
        TProcessingThread worker;
        worker.Start();
        ASSERT_TRUE(worker.WaitIdle(5000));
        EXPECT_TRUE(worker.Shutdown(5000));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(debugLines.contains("TNonDestructThread shutting down"));
}
