// The adjustment panel driven like a user would, with a real worker and a
// small image; the worker's request count is the spy on Start.
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "ui/MessageSpy.h"
#include "ui/adjust/AdjustPanel.h"
#include "ui/adjust/ProcessingThread.h"
#include "widgets/HistogramLevelsControl.h"
#include "widgets/NumEdit.h"
#include "widgets/OICheckBox.h"
#include "widgets/OISlider.h"
#include "ui/dialogs/AutoOptionsForm.h"
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <cmath>

namespace {

constexpr int W = 60, H = 40;

class AdjustPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(image.NewImage(W, H));
        for (int y = 0; y < H; ++y) {
            float *row = image.GetScanLine(y);
            for (int x = 0; x < W; ++x) {
                // Muted colours spanning 0.2..0.8, so saturation and stretches show.
                row[3 * x] = 0.2f + 0.6f * x / (W - 1);
                row[3 * x + 1] = 0.5f;
                row[3 * x + 2] = 0.8f - 0.6f * y / (H - 1);
            }
        }
        image.CreateDisplayBitmap();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float *p = image.GetScanLine(y) + 3 * x;
                for (int c = 0; c < 3; ++c)
                    bins[static_cast<int>(std::nearbyint(p[c] * 255.0f))][c] += 1.0f;
            }
        auto *layout = new QVBoxLayout(&column);
        for (QWidget *&b : bodyWidgets) {
            b = new QWidget(&column);
            layout->addWidget(b);
        }
        panel = std::make_unique<TAdjustPanel>(
            TAdjustPanel::TBodies{bodyWidgets[0], bodyWidgets[1], bodyWidgets[2], bodyWidgets[3], bodyWidgets[4],
                                  bodyWidgets[5]},
            &worker, &image);
        panel->StatisticsBins = [this]() -> TAdjustPanel::TBinsPtr { return bins; };
        panel->RebuildDisplay = [this] { image.CreateDisplayBitmap(); };
        panel->SetStatusText = [this](const QString &s) { status = s; };
        spy.handler = [this](const oitest::SpiedMessage &m) {
            if (m.id == oi::WM_ADJUST_APPLY_DONE)
                panel->AdjustmentsApplied(m.l != -1);
        };
        column.show();
    }
    void TearDown() override
    {
        worker.Shutdown(10000);
        panel.reset();
    }

    // A first image has arrived: the column is live.
    void goLive()
    {
        panel->ResetAllAdjustments();
        panel->UpdatePreview();
        ASSERT_TRUE(settle());
    }
    // Waits until the worker has nothing left to do and its messages are in.
    bool settle()
    {
        const bool idle = oitest::waitUntil([this] { return worker.Idle(); }, 10000);
        QApplication::processEvents();
        return idle;
    }
    uint64_t starts() const { return worker.RequestCount(); }
    QRgb shown(int x, int y) { return image.DisplayBitmap()->pixel(x, y); }

    oitest::MessageSpy spy;
    TFImageUndo image;
    float bins[256][3] = {};
    QWidget column;
    QWidget *bodyWidgets[6] = {};
    TProcessingThread worker;
    std::unique_ptr<TAdjustPanel> panel;
    QString status;
};

double saturationOf(QRgb c)
{
    const double r = qRed(c), g = qGreen(c), b = qBlue(c);
    return std::max({r, g, b}) - std::min({r, g, b});
}

} // namespace

TEST_F(AdjustPanel, BeforeAnyImageOnlyTheBlackPointIsLiveAndDrawsNothing)
{
    TFImageUndo empty;
    TAdjustPanel idle(TAdjustPanel::TBodies{bodyWidgets[0], bodyWidgets[1], bodyWidgets[2], bodyWidgets[3],
                                            bodyWidgets[4], bodyWidgets[5]},
                      &worker, &empty);
    EXPECT_TRUE(idle.trkBlackpoint->isEnabled());
    EXPECT_FALSE(idle.trkBrightness->isEnabled());
    EXPECT_FALSE(idle.btnApply->isEnabled());
    idle.trkBlackpoint->setFloatValue(0.5f); // like a press on it
    EXPECT_EQ(starts(), 1u);
    ASSERT_TRUE(settle());
    EXPECT_EQ(spy.count(oi::WM_ADJUST_PREVIEW_DONE), 0);
    EXPECT_EQ(spy.count(oi::WM_REDRAW_DISPLAY), 0);
}

TEST_F(AdjustPanel, ResetAllIsSilentAndEnablesTheColumn)
{
    panel->trkBrightness->setFloatValue(0.7f); // disabled: stored, no preview
    EXPECT_EQ(starts(), 0u);
    panel->ResetAllAdjustments();
    EXPECT_EQ(starts(), 0u);
    EXPECT_TRUE(panel->trkBrightness->isEnabled());
    EXPECT_EQ(panel->trkBrightness->FloatValue(), 0.0f);
    EXPECT_FLOAT_EQ(panel->trkGamma->LogValue(), 1.0f);
    // Now every slider, switch and pointer previews.
    panel->trkSaturation->setFloatValue(0.3f);
    EXPECT_EQ(starts(), 1u);
    panel->chkToneOn->setChecked(false);
    EXPECT_EQ(starts(), 2u);
    ASSERT_TRUE(settle());
    EXPECT_GE(spy.count(oi::WM_ADJUST_PREVIEW_DONE), 1);
    const TAdjustParameters p = worker.Parameters();
    EXPECT_FALSE(p.DoTone);
    EXPECT_FLOAT_EQ(p.Saturation, 1.3f);
}

TEST_F(AdjustPanel, ChannelSwitchShowsThatPairWithoutPreview)
{
    goLive();
    // Black pointer of "RGB" to the middle.
    panel->sdrHistogram->setBlackLevel(0.5f);
    Q_EMIT panel->sdrHistogram->OnChange(); // as a drag does
    EXPECT_NEAR(panel->FLevels.IntensityMin, 0.5f * 65535, 65535.0f / 256);
    const uint64_t before = starts();
    panel->cmbLevelsChannel->setCurrentIndex(1); // "Red"
    EXPECT_EQ(starts(), before);
    EXPECT_EQ(panel->sdrHistogram->BlackLevel(), 0.0f);
    EXPECT_EQ(panel->sdrHistogram->WhiteLevel(), 1.0f);
    // The next adjustment renders with the colour pairs, not the RGB one.
    panel->trkHue->setFloatValue(0.0f);
    panel->trkBrightness->setFloatValue(0.01f);
    const TAdjustParameters p = worker.Parameters();
    EXPECT_EQ(p.LevelProcessChannel, LC_RED);
    EXPECT_EQ(p.Levels.RedMin, 0.0f);
    EXPECT_EQ(p.Levels.RedMax, 65535.0f);
    // Back to "RGB": the pointer returns to its pair.
    panel->cmbLevelsChannel->setCurrentIndex(0);
    EXPECT_NEAR(panel->sdrHistogram->BlackLevel(), 0.5f, 0.01f);
}

// A pair whose black level lies beyond where the mid pointer of the channel
// shown before sits: switching back must show the pair itself, or the next
// drag would store the wrong black level.
TEST_F(AdjustPanel, ChannelSwitchShowsAPairThatLiesBeyondTheOldMidPointer)
{
    goLive();
    THistogramLevels &h = *panel->sdrHistogram;
    panel->cmbLevelsChannel->setCurrentIndex(1); // "Red"
    // Mid pointer right, black pointer up to 0.8, then the mid pointer back
    // left: its place relative to black and white is now about 0.25.
    h.setMidLevel(0.95f);
    h.setBlackLevel(0.8f);
    h.setMidLevel(0.85f);
    Q_EMIT h.OnChange(); // as a drag does
    const float redMin = panel->FLevels.RedMin;
    const float redMax = panel->FLevels.RedMax;
    ASSERT_NEAR(redMin, 0.8f * 65535, 65535.0f / 256);
    const float mid = h.MidLevel();

    panel->cmbLevelsChannel->setCurrentIndex(0); // "RGB": the full range
    EXPECT_EQ(h.BlackLevel(), 0.0f);
    EXPECT_EQ(h.WhiteLevel(), 1.0f);
    panel->cmbLevelsChannel->setCurrentIndex(1); // back to "Red"
    EXPECT_NEAR(h.BlackLevel(), redMin / 65535, 1e-6f);
    EXPECT_NEAR(h.WhiteLevel(), redMax / 65535, 1e-6f);
    EXPECT_NEAR(h.MidLevel(), mid, 0.05f);

    // A later change of the pair stores what the pointers show.
    Q_EMIT h.OnChange();
    EXPECT_NEAR(panel->FLevels.RedMin, redMin, 1.0f);
    EXPECT_NEAR(panel->FLevels.RedMax, redMax, 1.0f);
}

TEST_F(AdjustPanel, AutoButtonsAtMostOneDown)
{
    goLive();
    // Levels off: the button goes down, the preview stays as it was.
    panel->chkLevelsOn->setChecked(false);
    ASSERT_TRUE(settle());
    const QRgb before = shown(5, 5);
    QTest::mouseClick(panel->btnAutoLevels, Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(panel->btnAutoLevels->isChecked());
    EXPECT_TRUE(panel->AutoColor());
    EXPECT_EQ(panel->FAutoMode, AM_MONO);
    EXPECT_EQ(shown(5, 5), before);
    // Levels on: the stretch shows (0.2..0.8 spreads to the full range).
    panel->chkLevelsOn->setChecked(true);
    ASSERT_TRUE(settle());
    EXPECT_LT(qRed(shown(0, 0)), qRed(before) - 20);
    // The other button: only it is down, per channel.
    QTest::mouseClick(panel->btnAutoColors, Qt::LeftButton);
    EXPECT_FALSE(panel->btnAutoLevels->isChecked());
    EXPECT_TRUE(panel->btnAutoColors->isChecked());
    EXPECT_EQ(panel->FAutoMode, AM_PER_CHANNEL);
    EXPECT_TRUE(worker.Parameters().AutoColor);
    // Pressing it again releases it: auto levels off, both up.
    QTest::mouseClick(panel->btnAutoColors, Qt::LeftButton);
    EXPECT_FALSE(panel->btnAutoColors->isChecked());
    EXPECT_FALSE(panel->btnAutoLevels->isChecked());
    EXPECT_FALSE(panel->AutoColor());
    EXPECT_FALSE(worker.Parameters().AutoColor);
}

TEST_F(AdjustPanel, ResetLevelsReleasesAuto)
{
    goLive();
    QTest::mouseClick(panel->btnAutoColors, Qt::LeftButton);
    ASSERT_TRUE(settle());
    const QRgb stretched = shown(0, 0);
    QTest::mouseClick(panel->btnResetLevels, Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(panel->btnAutoColors->isChecked());
    EXPECT_FALSE(worker.Parameters().AutoColor);
    EXPECT_NE(shown(0, 0), stretched);
}

TEST_F(AdjustPanel, ResetButtonsRestoreNeutralValues)
{
    goLive();
    panel->trkGamma->setFloatValue(1700);
    panel->trkExposure->setFloatValue(0.4f);
    panel->trkHue->setFloatValue(90);
    panel->trkMids->setFloatValue(-40);
    panel->trkContrastS->setFloatValue(0.5f);
    QTest::mouseClick(panel->btnResetLight, Qt::LeftButton);
    EXPECT_EQ(panel->trkGamma->FloatValue(), 1000.0f);
    EXPECT_FLOAT_EQ(panel->trkGamma->LogValue(), 1.0f);
    EXPECT_FLOAT_EQ(worker.Parameters().Gamma, 1.0f);
    EXPECT_EQ(panel->trkExposure->FloatValue(), 0.0f);
    QTest::mouseClick(panel->btnResetColor, Qt::LeftButton);
    EXPECT_EQ(panel->trkHue->FloatValue(), 0.0f);
    QTest::mouseClick(panel->btnResetTone, Qt::LeftButton);
    EXPECT_EQ(panel->trkMids->FloatValue(), 0.0f);
    QTest::mouseClick(panel->btnResetContrast, Qt::LeftButton);
    EXPECT_EQ(panel->trkContrastS->FloatValue(), 0.0f);
    const TAdjustParameters p = worker.Parameters();
    EXPECT_EQ(p.Hue, 0);
    EXPECT_EQ(p.Mids, 0.0f);
    EXPECT_EQ(p.ContrastS, 0.0f);
    EXPECT_EQ(p.Exposure, 0.0f);
    ASSERT_TRUE(settle());
}

TEST_F(AdjustPanel, AutoOptionsCancelKeepsOkClamps)
{
    goLive();
    panel->ExecAutoOptions = [](TfrmAutoOptions &d) {
        d.edtBlackClip->setText(QStringLiteral("30"));
        d.cmbHistogramScale->setCurrentIndex(7);
        d.cmbChartStyle->setCurrentIndex(0);
        return int(QDialog::Rejected);
    };
    QTest::mouseClick(panel->btnAutoLevelsOptions, Qt::LeftButton);
    EXPECT_EQ(panel->FBlackClip, 1.0f);
    EXPECT_EQ(panel->FHistogramMax, 2);
    EXPECT_EQ(panel->FChartStyle, OICS_MIXED);

    bool sawCurrent = false;
    panel->ExecAutoOptions = [&](TfrmAutoOptions &d) {
        sawCurrent = d.edtWhiteClip->FloatValue() == 1.0 && d.cmbHistogramScale->currentIndex() == 2 &&
                     d.cmbChartStyle->currentText() == QStringLiteral("Mixed channels");
        d.edtBlackClip->setText(QStringLiteral("30"));
        d.edtWhiteClip->setText(QStringLiteral("0.01"));
        d.cmbHistogramScale->setCurrentIndex(7);
        d.cmbChartStyle->setCurrentIndex(0);
        return int(QDialog::Accepted);
    };
    const uint64_t before = starts();
    QTest::mouseClick(panel->btnAutoLevelsOptions, Qt::LeftButton);
    EXPECT_TRUE(sawCurrent);
    EXPECT_EQ(panel->FBlackClip, 25.0f);
    EXPECT_FLOAT_EQ(panel->FWhiteClip, 0.1f);
    EXPECT_EQ(panel->FHistogramMax, 7);
    EXPECT_EQ(panel->FChartStyle, OICS_OVERLAY);
    EXPECT_EQ(starts(), before + 1);
    EXPECT_EQ(worker.Parameters().BlackClip, 25.0f);
    ASSERT_TRUE(settle());
}

TEST_F(AdjustPanel, ApplyPermanentlyKeepsThePictureAndResetsTheControls)
{
    goLive();
    panel->trkSaturation->setFloatValue(0.5f);
    ASSERT_TRUE(settle());
    const QRgb previewed[3] = {shown(0, 30), shown(25, 30), shown(50, 30)};
    const float before = image.GetScanLine(30)[3 * 50];
    QTest::mouseClick(panel->btnApply, Qt::LeftButton);
    EXPECT_TRUE(panel->Busy());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    // A wheel notch right after the click (a slider write) must not turn the
    // apply back into a preview.
    panel->trkHue->setFloatValue(20);
    ASSERT_TRUE(oitest::waitUntil([&] { return !panel->Busy(); }, 10000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(spy.count(oi::WM_ADJUST_APPLY_DONE), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(status, QStringLiteral("Status: idle"));
    EXPECT_EQ(panel->trkSaturation->FloatValue(), 0.0f);
    EXPECT_EQ(panel->trkHue->FloatValue(), 0.0f);
    EXPECT_TRUE(panel->btnApply->isEnabled());
    // The float image is more saturated; the picture looks the same.
    EXPECT_NE(image.GetScanLine(30)[3 * 50], before);
    for (int k = 0; k < 3; ++k)
        for (int c : {0, 8, 16})
            EXPECT_NEAR(int((shown(25 * k, 30) >> c) & 0xFF), int((previewed[k] >> c) & 0xFF), 2) << k;
    // Undo brings the unadjusted image back.
    ASSERT_TRUE(image.GetUndo());
    EXPECT_EQ(image.GetScanLine(30)[3 * 50], before);
}

TEST_F(AdjustPanel, MoreSaturatedAfterApply)
{
    goLive();
    const QRgb plain = shown(55, 35);
    panel->trkSaturation->setFloatValue(0.5f);
    QTest::mouseClick(panel->btnApply, Qt::LeftButton);
    ASSERT_TRUE(oitest::waitUntil([&] { return !panel->Busy(); }, 10000));
    ASSERT_TRUE(settle());
    EXPECT_GT(saturationOf(shown(55, 35)), saturationOf(plain) + 10);
}

TEST_F(AdjustPanel, FailedApplyRestoresTheImageAndKeepsTheValues)
{
    goLive();
    oitest::LogCapture capture;
    panel->trkSaturation->setFloatValue(0.5f);
    ASSERT_TRUE(settle());
    const float before = image.GetScanLine(5)[3 * 5];
    // The worker's failure arrives as a done message with LParam -1.
    spy.handler = nullptr;
    panel->ApplyPermanently();
    ASSERT_TRUE(oitest::waitUntil([&] { return spy.count(oi::WM_ADJUST_APPLY_DONE) == 1; }, 10000));
    panel->AdjustmentsApplied(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(image.GetScanLine(5)[3 * 5], before);
    EXPECT_TRUE(capture.boxes().contains(QStringLiteral("ERROR: Could not apply the adjustments.")));
    EXPECT_EQ(panel->trkSaturation->FloatValue(), 0.5f);
    EXPECT_FALSE(panel->Busy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(panel->trkSaturation->isEnabled());
}
