// The in-place colour and pixel-math dialogs, opened through their commands:
// the preview from the first visible row, OK, Cancel, Esc and the close box;
// their controls; and a command given while the adjustment worker renders.
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/MessageRecorder.h"
#include "ui/CommandTestSupport.h"
#include "tools/filters/ColorBalanceForm.h"
#include "tools/filters/ColorMixerForm.h"
#include "tools/filters/ColorTempForm.h"
#include "tools/filters/PixelMathForm.h"
#include "common/Latch.h"
#include "ui/adjust/AdjustPanel.h"
#include "ui/adjust/ProcessingThread.h"
#include "widgets/OISlider.h"
#include "ui/main/ViewGeometry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <QFile>
#include <unistd.h>
#include <thread>

using namespace oitest;
using oi::inplace::TInPlaceToolDialog;

namespace {

// One tool's run through the test below. Change and Pixel must describe the same setting: Change
// puts it into the dialog's controls, Pixel computes what that setting makes of one pixel, and the
// test compares the two.
struct ToolCase
{
    const char *Name;
    TToolId Id;
    const char *SuccessLine;
    std::function<void(TInPlaceToolDialog &)> Change;
    // Called with the unchanged source pixel, for the preview as well as for the final image.
    std::function<TRGB96Pixel(const TRGB96Pixel &)> Pixel;
    // A control the tool leaves enabled after OK, used right after OK.
    std::function<void(TInPlaceToolDialog &)> LateChange;
};

// The tables of red shadows at +60, built once.
std::shared_ptr<const TColorBalanceTables> shadowsRedTables()
{
    TColorBalanceParams cb;
    // A slider step counts 200 in the parameters, so +60 becomes 12000, the value the dialog hands
    // over when the slider is at 60.
    cb.SRed = 60 * 200;
    auto t = std::make_shared<TColorBalanceTables>();
    BuildColorBalanceTables(cb, *t);
    return t;
}

std::vector<ToolCase> toolCases()
{
    std::vector<ToolCase> cases;
    cases.push_back({"pixel math", TToolId::PixelMath, "Pixel Math completed successfully.",
                     [](TInPlaceToolDialog &d) { commit(static_cast<TfrmPixelMath &>(d).edtValue, "0.2"); },
                     [](const TRGB96Pixel &p) { return PixelMathPixel(pmAdd, p, 0.2f); },
                     [](TInPlaceToolDialog &d) {
                         // The late change would give other pixels than adding 0.2. If it reached
                         // the full run, the comparison with Pixel after OK would fail.
                         auto &f = static_cast<TfrmPixelMath &>(d);
                         f.grpFunctionItems->button(1)->click();
                         commit(f.edtValue, "0.7");
                     }});
    // The tables are built when this entry is made and held by a shared pointer, so copies of the
    // case share them instead of building them again for each pixel.
    cases.push_back({"colour balance", TToolId::ColorBalance, "Color Balance completed successfully.",
                     [](TInPlaceToolDialog &d) {
                         auto &f = static_cast<TfrmColorBalance &>(d);
                         // The range has to be chosen first: the sliders edit the range that is
                         // selected, and the tables expect the red value in the shadows.
                         f.radShadows->click();
                         f.trkRed->setValue(60);
                     },
                     [t = shadowsRedTables()](const TRGB96Pixel &p) { return ColorBalancePixel(*t, true, p); },
                     [](TInPlaceToolDialog &d) { static_cast<TfrmColorBalance &>(d).chkLuminance->click(); }});
    cases.push_back({"channel mixer", TToolId::ColorMixer, "Channel Mixer completed successfully.",
                     [](TInPlaceToolDialog &d) { static_cast<TfrmChannelMixer &>(d).trkGreen->setValue(50); },
                     [](const TRGB96Pixel &p) {
                         // Slider 50 is a factor of 0.5. The other factors stay at the defaults of
                         // the parameters, which must match those the dialog starts with.
                         TColorMixerParams m;
                         m.FColors[1] = 0.5f;
                         return ColorMixerPixel(m.FColors, false, false, p);
                     },
                     nullptr});
    cases.push_back({"colour temperature", TToolId::ColorTemp, "Color Temperature completed successfully.",
                     [](TInPlaceToolDialog &d) { static_cast<TfrmColorTemp &>(d).trkTemp->setValue(2500); },
                     [](const TRGB96Pixel &p) {
                         // The colour of 2500 K, the same temperature Change sets on the slider;
                         // the 0 passed below is the method, left as the dialog starts with it.
                         TRGB96Pixel w;
                         KtoRGB(w.Red, w.Green, w.Blue, 2500);
                         return ColorTempPixel(w, 0, p);
                     },
                     nullptr});
    return cases;
}

// The trace prints these as numbers, so "end 0" is OK and "end 3" the close box.
enum class End { Ok, Cancel, Esc, CloseBox };

// A BMP whose rows differ, w x h.
QString writeBmp(const QTemporaryDir &dir, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    // Neighbouring rows differ in red and green, so a preview that starts one row off shows up. At
    // x = 0, row 10 is (10, 30, 0) and row 11 is (11, 33, 0). The pattern repeats after 256 rows.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 3) % 256, (x * 11) % 256));
    const QString path = dir.filePath(QStringLiteral("rows.bmp"));
    // A failed save is reported here but the path is still returned; the callers then stop because
    // the window has no pixels.
    EXPECT_TRUE(img.save(path, "BMP"));
    return path;
}

TInPlaceToolDialog *activeToolDialog()
{
    // Null when no modal window is up or when it is not an in-place tool, so the drivers check the
    // result before they use it.
    return dynamic_cast<TInPlaceToolDialog *>(QApplication::activeModalWidget());
}

bool workerIdle(TInPlaceToolDialog &d)
{
    // A dialog without a worker counts as not idle, so a wait on this also covers the time before
    // the worker exists.
    return d.WorkerBase() && d.WorkerBase()->Idle();
}

} // namespace

TEST(InPlaceDialogs, PreviewFromTheStartRowThenOkOrCancel)
{
    // Four tools with four endings each make 16 runs. Each gets its own windows and picture, so no
    // run sees the pixels or the log of the one before.
    for (const ToolCase &tc : toolCases()) {
        for (End end : {End::Ok, End::Cancel, End::Esc, End::CloseBox}) {
            SCOPED_TRACE(std::string(tc.Name) + " end " + std::to_string(int(end)));
            ProgramWindows w;
            w.show();
            QTemporaryDir dir;
            w.main->OpenImageFile(writeBmp(dir, 40, 700));
            TfrmMain &m = *w.main;
            ASSERT_TRUE(m.ImageContainer->HasPixels());
            // Enlarged past 100 % so that the 700 rows do not fit the view and the scroll bar has
            // a range; at its middle the first visible row is well below row 0.
            m.ZoomToIndex(oi::view::ZoomIndex100 + 3);
            QScrollBar *bar = m.sbxScrollBox->verticalScrollBar();
            ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 600; }));
            bar->setValue(bar->maximum() / 2);
            QCoreApplication::processEvents();
            // The snapshots below are only good once the adjustment worker has finished drawing. A
            // row it drew later would look like a change made by the tool.
            ASSERT_TRUE(waitUntil([&] { return m.AdjustmentWorkerIdle(); }));
            const int start = m.GetFirstVisibleRow();
            // The start row must lie inside the picture, so that there are rows above it, which
            // must keep their display, and rows from it on, which must change.
            ASSERT_GT(start, 0);
            ASSERT_LT(start, 699);
            const std::vector<float> before = pixels(*m.ImageContainer);
            // A copy of the pixels, because the preview draws into the display and the rows above
            // the start row are compared with their earlier state.
            const oi::Bitmap24Ptr shownBefore = m.ImageContainer->DisplayBitmap()->clone();
            LogCapture log;
            // An ASSERT inside the driver leaves only the lambda. This flag, set after the preview
            // checks, tells the test body whether the driver got that far.
            bool driven = false;
            // Queued before the command is triggered: the trigger does not return until the dialog
            // has closed, so the driver has to run from the dialog's own event loop.
            QTimer::singleShot(0, [&] {
                CloseModalOnFailure guard;
                TInPlaceToolDialog *d = activeToolDialog();
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(d->PreviewStartRow, start);
                // The first preview, with the starting values, has to end first; then the wait
                // after Change is for the preview of the changed setting.
                ASSERT_TRUE(waitUntil([&] { return workerIdle(*d); }, 20000));
                tc.Change(*d);
                ASSERT_TRUE(waitUntil([&] { return workerIdle(*d); }, 20000));
                // Rows above the start row keep their display; the rows from
                // it show the new values.
                const oi::Bitmap24Ptr shown = m.ImageContainer->DisplayBitmap();
                TFImage &img = *m.ImageContainer;
                for (int y = 0; y < img.Height(); ++y)
                    for (int x = 0; x < img.Width(); ++x) {
                        // The image still holds its original values during a preview, so it can
                        // serve as the source of the expected display.
                        const TRGB96Pixel o = tc.Pixel(img.GetPixelRGB96(x, y));
                        const QRgb want = y < start ? shownBefore->pixel(x, y)
                                                    : qRgb(oi::unitToByte(o.Red), oi::unitToByte(o.Green),
                                                           oi::unitToByte(o.Blue));
                        // Stops at the first wrong pixel; a preview that is wrong everywhere would
                        // otherwise report up to 28000 failures.
                        ASSERT_EQ(shown->pixel(x, y), want) << x << ", " << y;
                    }
                EXPECT_EQ(pixels(img), before) << "a preview leaves the image";
                driven = true;
                switch (end) {
                case End::Ok:
                    d->btnOK->click();
                    if (tc.LateChange)
                        tc.LateChange(*d); // OK is final: ignored, and the dialog still closes
                    break;
                case End::Cancel:
                    d->btnCancel->click();
                    break;
                case End::Esc:
                    QTest::keyClick(d, Qt::Key_Escape);
                    break;
                case End::CloseBox:
                    d->close();
                    break;
                }
            });
            m.ToolAction(tc.Id)->trigger();
            ASSERT_TRUE(driven);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            const QString success = QString::fromUtf8(tc.SuccessLine);
            // Only OK writes a line to wait for. For the other endings the condition is true at
            // once.
            ASSERT_TRUE(waitUntil([&] { return log.lines().size() > 0 || end != End::Ok; }));
            if (end == End::Ok) {
                EXPECT_TRUE(log.contains(success)) << log.lines().join(QLatin1Char('|')).toStdString();
                const std::vector<float> after = pixels(*m.ImageContainer);
                // Three floats make a pixel, hence the step of 3 and the pixel number i / 3. The
                // loop starts at row 0: unlike the preview, the full run also covers the rows
                // above the start row.
                for (size_t i = 0; i < before.size(); i += 3) {
                    const TRGB96Pixel o = tc.Pixel(TRGB96Pixel{before[i], before[i + 1], before[i + 2]});
                    ASSERT_EQ(after[i], o.Red) << "pixel " << i / 3;
                    ASSERT_EQ(after[i + 1], o.Green);
                    ASSERT_EQ(after[i + 2], o.Blue);
                }
            } else {
                EXPECT_FALSE(log.contains(success));
                EXPECT_EQ(pixels(*m.ImageContainer), before);
            }
            EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Status: idle"));
        }
    }
}

// Captions, sizes and what OK disables.
TEST(InPlaceDialogs, CaptionsSizesAndOk)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 6, 5, checker(2, 2)));
    struct Expect
    {
        // A factory, since a dialog cannot be copied into the table. Each one is made in the loop,
        // after its recorder.
        std::function<std::unique_ptr<TInPlaceToolDialog>()> Make;
        QString Caption;
        QSize Size;
        // These are object names for findChild, so they must match the names the dialogs give
        // their controls.
        QStringList Disabled;  // by OK, besides btnOK
        QStringList StayEnabled;
    };
    const Expect expects[] = {
        {[] { return std::make_unique<TfrmPixelMath>(); }, QStringLiteral("Pixel Math"), QSize(190, 342), {},
         {QStringLiteral("grpFunction"), QStringLiteral("edtValue")}},
        {[] { return std::make_unique<TfrmColorBalance>(); }, QStringLiteral("Color Balance"), QSize(315, 360),
         {QStringLiteral("grpTonalRange"), QStringLiteral("grpSettings")},
         {QStringLiteral("chkLuminance"), QStringLiteral("btnReset")}},
        {[] { return std::make_unique<TfrmChannelMixer>(); }, QStringLiteral("Channel Mixer"), QSize(315, 495),
         {QStringLiteral("grpOutput"), QStringLiteral("grpInput"), QStringLiteral("grpSettings")}, {}},
        {[] { return std::make_unique<TfrmColorTemp>(); }, QStringLiteral("Color Temperature"), QSize(344, 243),
         {QStringLiteral("grpSettings"), QStringLiteral("grpMethod")}, {}},
    };
    for (const Expect &e : expects) {
        SCOPED_TRACE(e.Caption.toStdString());
        // Made before the dialog, so that it is already listening when the first preview posts its
        // redraw messages.
        MessageRecorder rec;
        auto d = e.Make();
        EXPECT_EQ(d->windowTitle(), e.Caption);
        EXPECT_EQ(d->size(), e.Size);
        showOver(*d, img);
        ASSERT_TRUE(waitUntil([&] { return workerIdle(*d); }, 10000));
        EXPECT_TRUE(waitUntil([&] { return !rec.of(oi::WM_REDRAW_DISPLAY).empty(); }))
            << "the first preview starts at show";
        d->btnOK->click();
        // Checked straight after the click, before the event loop runs again: the dialog is still
        // open and shows its state during the full run.
        EXPECT_FALSE(d->btnOK->isEnabled());
        for (const QString &n : e.Disabled)
            EXPECT_FALSE(d->findChild<QWidget *>(n)->isEnabled()) << n.toStdString();
        for (const QString &n : e.StayEnabled)
            EXPECT_TRUE(d->findChild<QWidget *>(n)->isEnabled()) << n.toStdString();
        ASSERT_TRUE(waitUntil([&] { return !d->isVisible(); }, 10000));
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(d->WorkerBase(), nullptr);
    }
}

TEST(InPlaceDialogs, PixelMathValueEdit)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 4, 4, checker(1, 1)));
    TfrmPixelMath d;
    showOver(d, img);
    auto *w = d.WorkerBase();
    ASSERT_NE(w, nullptr);
    // Reads the parameters the worker was last given, anew at each call, so each check sees the
    // effect of the edit just before it.
    auto handed = [&] { return static_cast<TPixelMathThread *>(w)->HandedOver(); };
    // Negative and empty text both give 0. The text 3e40 is beyond the range of a float, so only
    // an upper bound is checked for it and its table value is not used.
    const struct
    {
        const char *Text;
        float Value;
    } typed[] = {{"-5", 0.0f}, {"", 0.0f}, {"0.25", 0.25f}, {"3e40", 0.0f}};
    for (const auto &t : typed) {
        commit(d.edtValue, QString::fromLatin1(t.Text));
        if (QString::fromLatin1(t.Text) == QLatin1String("3e40"))
            EXPECT_LE(handed().Value, 2e32f);
        else
            EXPECT_EQ(handed().Value, t.Value) << t.Text;
    }
    d.grpFunctionItems->button(5)->click();
    EXPECT_EQ(handed().MathType, pmSquareRoot);
    d.done(QDialog::Rejected);
}

TEST(InPlaceDialogs, ColorBalanceRangesShowWithoutRedraw)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 4, 4, checker(1, 1)));
    TfrmColorBalance d;
    showOver(d, img);
    auto *w = static_cast<TColorBalanceThread *>(d.WorkerBase());
    ASSERT_TRUE(d.radMidtones->isChecked());
    d.trkRed->setValue(40);
    EXPECT_EQ(d.edtRed->FloatValue(), 40.0);
    EXPECT_EQ(w->HandedOver().Red, 8000.0f);
    // Choosing another range moves the sliders to that range's values. Those moves must not count
    // as edits, or merely looking at a range would start a new preview.
    const uint64_t requests = w->RequestCount();
    d.radHighlights->click();
    EXPECT_EQ(d.trkRed->value(), 0);
    EXPECT_EQ(w->RequestCount(), requests) << "showing a range hands nothing over";
    d.trkBlue->setValue(-20);
    EXPECT_EQ(w->HandedOver().HBlue, -4000.0f);
    // The midtone red of 40 * 200 survives the edit of the highlights: each range keeps its own
    // values while another one is shown.
    EXPECT_EQ(w->HandedOver().Red, 8000.0f);
    EXPECT_EQ(w->HandedOver().TonalRange, 2);
    d.radMidtones->click();
    EXPECT_EQ(d.trkRed->value(), 40);
    EXPECT_EQ(d.trkBlue->value(), 0);
    // The slider takes whole steps, so 12.6 is rounded to 13 and 2600 is handed over, not 2520.
    commit(d.edtGreen, QStringLiteral("12.6"));
    EXPECT_EQ(d.trkGreen->value(), 13);
    EXPECT_EQ(w->HandedOver().Green, 13.0f * 200);
    d.chkLuminance->click();
    EXPECT_FALSE(w->HandedOver().Luminance);
    d.btnReset->click();
    EXPECT_EQ(d.trkRed->value(), 0);
    for (float c : d.Colors())
        EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(w->HandedOver().Red, 0.0f);
    EXPECT_EQ(d.imgRed->size(), QSize(189, 5));
    // The strip runs from cyan to red.
    const QImage strip = d.imgRed->pixmap().toImage();
    // Pixel 0 and pixel 188 are the two ends of the 189 wide strip, read in its middle row. The
    // bounds leave a difference of 3 from the pure colours.
    EXPECT_LE(QColor(strip.pixel(0, 2)).red(), 3);
    EXPECT_GE(QColor(strip.pixel(0, 2)).green(), 252);
    EXPECT_GE(QColor(strip.pixel(188, 2)).red(), 252);
    EXPECT_LE(QColor(strip.pixel(188, 2)).green(), 3);
    d.done(QDialog::Rejected);
}

TEST(InPlaceDialogs, ChannelMixerTotalAndRows)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 4, 4, checker(1, 1)));
    TfrmChannelMixer d;
    showOver(d, img);
    auto *w = static_cast<TColorMixerThread *>(d.WorkerBase());
    EXPECT_EQ(d.lblTotal->text(), QStringLiteral("Total: 100%"));
    d.trkGreen->setValue(50);
    // The total adds the colour sliders, here 100 + 50. The constant, moved next, reaches the
    // worker as FColors[3] but leaves the total alone.
    EXPECT_EQ(d.lblTotal->text(), QStringLiteral("Total: 150%"));
    EXPECT_EQ(w->HandedOver().FColors[1], 0.5f);
    d.trkConstant->setValue(30);
    EXPECT_EQ(d.lblTotal->text(), QStringLiteral("Total: 150%"));
    EXPECT_EQ(w->HandedOver().FColors[3], 0.3f);
    d.chkLuminosity->click();
    // With luminosity kept the total reads 100% although the sliders still add up to 150.
    EXPECT_EQ(d.lblTotal->text(), QStringLiteral("Total: 100%"));
    EXPECT_TRUE(w->HandedOver().Luminosity);
    d.chkMonochrome->click();
    EXPECT_FALSE(d.chkLuminosity->isEnabled());
    // Monochrome shows a row of its own. Red 21 and green 72 leave 7 for blue in a total of 100,
    // so red at 30 gives 30 + 72 + 7 = 109 below. Its red factor is FColors[12].
    EXPECT_EQ(d.trkRed->value(), 21);
    EXPECT_EQ(d.trkGreen->value(), 72);
    EXPECT_EQ(d.lblTotal->text(), QStringLiteral("Total: 100%"));
    EXPECT_TRUE(w->HandedOver().Monochrome);
    d.trkRed->setValue(30);
    EXPECT_EQ(d.lblTotal->text(), QStringLiteral("Total: 109%"));
    EXPECT_EQ(w->HandedOver().FColors[12], 0.3f);
    d.chkRedOut->click();
    EXPECT_TRUE(d.chkLuminosity->isEnabled());
    // The red output comes back with the values set before monochrome, so switching rows loses no
    // edits.
    EXPECT_EQ(d.trkGreen->value(), 50);
    EXPECT_EQ(d.trkConstant->value(), 30);
    d.btnReset->click();
    EXPECT_EQ(d.Colors(), TfrmChannelMixer::DefaultMatrix());
    EXPECT_EQ(d.trkGreen->value(), 0);
    EXPECT_EQ(w->HandedOver().FColors[1], 0.0f);
    d.done(QDialog::Rejected);
}

TEST(InPlaceDialogs, ColorTemperatureControls)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 4, 4, checker(1, 1)));
    TfrmColorTemp d;
    showOver(d, img);
    auto *w = static_cast<TColorTempThread *>(d.WorkerBase());
    EXPECT_EQ(w->HandedOver().Temperature, 6000.0f);
    EXPECT_EQ(w->HandedOver().Strength, 100.0f);
    commit(d.edtTemp, QStringLiteral("3000"));
    EXPECT_EQ(d.trkTemp->value(), 3000);
    EXPECT_EQ(w->HandedOver().Temperature, 3000.0f);
    commit(d.edtTemp, QStringLiteral("90000"));
    // Typed values above the range are cut to its upper end, 10000, before the worker gets them.
    EXPECT_EQ(w->HandedOver().Temperature, 10000.0f);
    d.grpMethodItems->button(1)->click();
    EXPECT_EQ(w->HandedOver().Method, 1);
    EXPECT_EQ(d.imgGradient->size(), QSize(197, 5));
    d.done(QDialog::Rejected);
}

namespace {

// Whether thread Tid of this process sleeps (state S in its stat line).
bool threadSleeps(pid_t Tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(Tid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = f.readAll();
    // The thread's name stands in parentheses and may itself contain one, so the last closing one
    // is searched for. The state letter follows after a space: in "71 (a)b) S 1" it is the S two
    // places further on.
    const int close = line.lastIndexOf(')');
    // An empty or cut-off line gives false, and the caller simply asks again.
    return close > 0 && close + 2 < line.size() && line[close + 2] == 'S';
}

} // namespace

// A tool command given while the adjustment worker renders (held on its
// first row until the command begins): the dialog opens only once the
// worker is idle, and no adjustment row overwrites the tool's preview
// afterwards.
TEST(InPlaceDialogs, CommandWaitsForTheAdjustmentWorker)
{
    ProgramWindows w;
    w.show();
    QTemporaryDir dir;
    w.main->OpenImageFile(writeBmp(dir, 600, 400));
    TfrmMain &m = *w.main;
    ASSERT_TRUE(m.ImageContainer->HasPixels());
    ASSERT_TRUE(waitUntil([&] { return m.AdjustmentWorkerIdle(); }, 20000));
    TProcessingThread *adjust = m.AdjustmentWorker();
    ASSERT_NE(adjust, nullptr);
    Latch gate;
    gate.Close();
    std::atomic<bool> held{false}, commandGiven{false};
    // The worker calls this as it draws. Only row 0 waits, and the flag is set before the wait so
    // that the test can see the worker has arrived.
    adjust->SetRowHook([&](int row, bool) {
        if (row != 0)
            return;
        held = true;
        gate.Pass(*adjust);
    });
    // Opens the gate once the command has begun and the program's thread
    // sleeps (waiting for the worker), or once the dialog is up (a command
    // that did not wait: the driver has then seen the worker busy).
    const pid_t guiThread = gettid();
    std::atomic<bool> dialogUp{false};
    std::thread opener([&] {
        // Before the command begins, a sleep of the program's thread means nothing, so the opener
        // does not look at it until then.
        while (!commandGiven.load())
            std::this_thread::yield();
        while (!dialogUp.load() && !threadSleeps(guiThread))
            std::this_thread::yield();
        gate.Open();
    });
    bool idleAtShow = false, previewKept = false;
    QTimer::singleShot(0, [&] {
        CloseModalOnFailure guard;
        // Read before dialogUp is set. Once that is set the opener may open the gate, and a worker
        // that was still busy at show could end in time to look idle.
        idleAtShow = m.AdjustmentWorkerIdle();
        dialogUp = true;
        auto *d = dynamic_cast<TfrmPixelMath *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(waitUntil([&] { return workerIdle(*d); }, 20000));
        d->grpFunctionItems->button(pmSquareRoot)->click();
        ASSERT_TRUE(waitUntil([&] { return workerIdle(*d); }, 20000));
        // Delivers whatever is still queued, so that a late adjustment row would be drawn now and
        // be found by the check below.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(m.AdjustmentWorkerIdle());
        // The rows from the start row show the tool's square root, none an
        // adjustment row drawn after it.
        const oi::Bitmap24Ptr shown = m.ImageContainer->DisplayBitmap();
        previewKept = true;
        // A sample of every 7th row and 13th column is enough to find a foreign row. The flag in
        // the condition ends the outer loop too, after the first wrong pixel.
        for (int y = d->PreviewStartRow; y < 400 && previewKept; y += 7)
            for (int x = 0; x < 600; x += 13) {
                const TRGB96Pixel o = PixelMathPixel(pmSquareRoot, m.ImageContainer->GetPixelRGB96(x, y), 0);
                if (shown->pixel(x, y) != qRgb(oi::unitToByte(o.Red), oi::unitToByte(o.Green), oi::unitToByte(o.Blue))) {
                    previewKept = false;
                    ADD_FAILURE() << x << ", " << y;
                    break;
                }
            }
        d->btnCancel->click();
    });
    // A saturation change starts a preview of the whole display; the
    // command comes while it is held.
    m.AdjustPanel()->trkSaturation->setFloatValue(0.6f);
    // Without the event loop: the dialog's driver is already queued.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Limited to 20 seconds, so a preview that never starts fails the test instead of hanging it.
    while (!held.load() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    const bool reached = held.load();
    // Read while row 0 is held; it proves that the command really comes during a render.
    const bool busy = !m.AdjustmentWorkerIdle();
    // Set before the trigger, which blocks until the dialog has closed; set only afterwards, the
    // opener would never open the gate the command waits on.
    commandGiven = true;
    if (reached)
        m.ToolAction(TToolId::PixelMath)->trigger();
    commandGiven = true;
    // If the command was not given, no dialog comes up, and it is this thread's sleep in the join
    // that lets the opener finish.
    opener.join();
    // The hook refers to the gate and the flag, which are destroyed before the windows and their
    // worker, so it has to be taken out first.
    adjust->SetRowHook({});
    // Checked only after the join: leaving the test with the thread still joinable would terminate
    // the program.
    ASSERT_TRUE(reached) << "the adjustment preview never reached its first row";
    EXPECT_TRUE(busy) << "the adjustment preview had ended before the command";
    EXPECT_TRUE(idleAtShow);
    EXPECT_TRUE(previewKept);
}
