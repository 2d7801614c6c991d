// The in-place dialog base with the fake tool: a failed full run shows the
// box and either stays open with its controls back (nothing written) or
// closes with Cancel (rows written); OK is final for the dialog too.
#include "FakeInPlaceTool.h"
#include "common/DialogDriving.h"
#include "common/ImageFill.h"
#include "common/MessageRecorder.h"
#include <thread>
#include "tools/common/InPlaceToolDialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QPushButton>

using namespace oitest;

namespace {

class FakeDialog : public oi::inplace::TInPlaceToolDialog
{
public:
    explicit FakeDialog(FakeOptions Options)
        : TInPlaceToolDialog(nullptr, {QStringLiteral("Fake"), QSize(200, 120), FakeInPlaceTool::DoneMessage}),
          FOptions(Options)
    {
        chkSetting = new QCheckBox(QStringLiteral("Setting"), this);
        Body()->addWidget(chkSetting);
        connect(chkSetting, &QCheckBox::clicked, this, [this] { UpdatePreview(); });
    }
    QCheckBox *chkSetting = nullptr;
    FakeInPlaceTool *Tool() const { return Worker<FakeInPlaceTool>(); }

protected:
    std::unique_ptr<oi::inplace::TInPlaceWorkerBase> CreateWorker() override
    {
        return std::make_unique<FakeInPlaceTool>(ImageContainer->Height(), FOptions);
    }
    bool HandOver(bool Preview) override
    {
        return Tool()->HandOver(FakeParams{chkSetting->isChecked() ? 0.25f : 0.125f, 0}, Preview);
    }
    QList<QWidget *> OkDisables() const override { return {chkSetting}; }

private:
    FakeOptions FOptions;
};

std::vector<float> values(const TFImage &img)
{
    std::vector<float> v;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            const TRGB96Pixel p = img.GetPixelRGB96(x, y);
            v.insert(v.end(), {p.Red, p.Green, p.Blue});
        }
    return v;
}

} // namespace

TEST(InPlaceToolDialog, FailedFullRuns)
{
    struct Case
    {
        const char *Name;
        FakeOptions Options;
        bool Closes;
    };
    FakeOptions nothingWritten{250};
    nothingWritten.FailFullPrepare = true;
    FakeOptions rowsWritten{250};
    rowsWritten.FailFullRow = 0;
    rowsWritten.StopsBetweenRows = false;
    FakeOptions container{250};
    container.FailFullRow = 3;
    container.ThroughContainer = true;
    const Case cases[] = {
        {"fails before the first row", nothingWritten, false},
        {"fails after writing rows", rowsWritten, true},
        {"fails in its container", container, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TFImage img;
        ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 8, 2000, checker(2, 3)));
        const std::vector<float> before = values(img);
        LogCapture log;
        FakeDialog d(c.Options);
        showOver(d, img);
        ASSERT_TRUE(waitUntil([&] { return d.Tool() && d.Tool()->Idle(); }, 10000));
        d.btnOK->click();
        EXPECT_FALSE(d.chkSetting->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !log.boxes().isEmpty(); }, 10000));
        EXPECT_EQ(log.boxes(), QStringList{QStringLiteral("Processing failed. See the log for details.")});
        QCoreApplication::processEvents();
        if (c.Closes) {
            EXPECT_FALSE(d.isVisible());
            EXPECT_EQ(d.result(), QDialog::Rejected);
            continue;
        }
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.btnOK->isEnabled());
        EXPECT_TRUE(d.chkSetting->isEnabled());
        EXPECT_EQ(values(img), before);
        // The hand-over is open again: a change previews.
        d.chkSetting->click();
        EXPECT_FALSE(d.Tool()->FullRunHandedOver());
        EXPECT_EQ(d.Tool()->HandedOver().Add, 0.25f);
        d.done(QDialog::Rejected);
    }
}

// After OK a control left enabled changes nothing, and the dialog closes
// with OK once the full run is done.
TEST(InPlaceToolDialog, OkIsFinal)
{
    TFImage img;
    ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 8, 300, checker(2, 3)));
    FakeOptions o{250};
    FakeDialog d(o);
    showOver(d, img);
    ASSERT_TRUE(waitUntil([&] { return d.Tool() && d.Tool()->Idle(); }, 10000));
    d.Tool()->HoldAt(100, oi::inplace::TRunKind::Full);
    d.btnOK->click();
    ASSERT_TRUE(waitUntil([&] { return d.Tool()->Reached(); }, 10000));
    d.chkSetting->setEnabled(true);
    d.chkSetting->click(); // refused
    EXPECT_EQ(d.Tool()->HandedOver().Add, 0.125f);
    d.Tool()->Release();
    ASSERT_TRUE(waitUntil([&] { return !d.isVisible(); }, 10000));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(img.GetPixelRGB96(0, 0).Red, checker(2, 3)(0, 0).Red + 0.125f);
}

// Cancel while the full run works: the dialog ends with Cancel after its
// worker has been joined and freed; the late done message reaches nobody.
TEST(InPlaceToolDialog, CancelDuringTheFullRun)
{
    for (bool stops : {true, false}) {
        SCOPED_TRACE(stops ? "stops between rows" : "runs to its end");
        TFImage img;
        ASSERT_NO_FATAL_FAILURE(fillDisplayedImage(img, 8, 300, checker(2, 3)));
        FakeOptions o{250};
        o.StopsBetweenRows = stops;
        MessageRecorder rec;
        FakeDialog d(o);
        showOver(d, img);
        ASSERT_TRUE(waitUntil([&] { return d.Tool() && d.Tool()->Idle(); }, 10000));
        FakeInPlaceTool *tool = d.Tool();
        tool->HoldAt(150, oi::inplace::TRunKind::Full);
        d.btnOK->click();
        ASSERT_TRUE(waitUntil([&] { return tool->Reached(); }, 10000));
        // The held row goes on once Cancel has asked the worker to stop: the
        // join waits for it (the hold never ends by itself).
        std::thread release([tool] {
            while (!tool->Terminated())
                std::this_thread::yield();
            tool->Release();
        });
        d.btnCancel->click();
        release.join();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(d.WorkerBase(), nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(rec.of(FakeInPlaceTool::DoneMessage).size(), stops ? 0u : 1u);
        EXPECT_EQ(d.result(), QDialog::Rejected) << "a late done message changes nothing";
    }
}
