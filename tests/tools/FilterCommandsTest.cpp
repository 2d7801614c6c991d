// The five filter commands of the main window: each opens its dialog over the
// open image; OK shows the run's progress in the status label (but for the
// unsharp mask), logs the tool's success line and leaves Undo to give the
// image back; Cancel restores the image and logs nothing.
#include "common/ImageFill.h"
#include "common/TestSupport.h"
#include "tools/common/InPlaceToolDialog.h"
#include "tools/filters/LensCorrectionForm.h"
#include "ui/MainWindowFixture.h"
#include "ui/main/ActionList.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>

using namespace oitest;

namespace {

struct CommandCase
{
    const char *Action;
    QString Caption;
    QString SuccessLine;
    bool Progress;
};

const CommandCase kCommands[] = {
    {"acnProcessMeanMedianFilter", "Arithmetic Filter", "Mean / Median Filter completed successfully.", true},
    {"acnProcessConvolutionFilter", "Convolution Filter", "Convolution Filter completed successfully.", true},
    {"acnProcessAdaptiveFilter", "Adaptive Filter Denoise", "Adaptive Filter completed successfully.", true},
    {"acnProcessUnsharpMask", "Unsharp Mask", "Unsharp Mask (basic) completed successfully.", false},
    {"acnProcessLensCorrection", "Lens Distortion Correction", "Lens Correction completed successfully.", true},
};

} // namespace

TEST(FilterCommands, OkLogsAndCancelRestores)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const CommandCase &c : kCommands) {
        for (bool ok : {true, false}) {
            SCOPED_TRACE(std::string(c.Action) + (ok ? " OK" : " Cancel"));
            ProgramWindows w;
            w.show();
            w.main->OpenImageFile(writeTestPng(dir, QStringLiteral("filters.png"), 60, 40));
            TfrmMain &m = *w.main;
            ASSERT_TRUE(m.ImageContainer->HasPixels());
            const std::vector<float> before = pixels(*m.ImageContainer);
            std::set<QString> statuses;
            QString caption;
            QTimer::singleShot(0, [&] {
                CloseModalOnFailure closeOnFailure;
                auto *d = dynamic_cast<oi::inplace::TInPlaceToolDialog *>(QApplication::activeModalWidget());
                ASSERT_TRUE(d);
                caption = d->windowTitle();
                ASSERT_TRUE(waitUntil([&] { return d->WorkerBase() && d->WorkerBase()->Idle(); }, 20000));
                if (auto *lens = dynamic_cast<TfrmLensCorrection *>(d))
                    lens->trkCorrection->setValue(40); // lens previews nothing until a change
                if (!ok) {
                    d->btnCancel->click();
                    return;
                }
                BeforeEveryEvent watch([&] { statuses.insert(m.lblStatus->text()); });
                d->btnOK->click();
                ASSERT_TRUE(waitUntil([&] { return !d->isVisible(); }, 20000));
            });
            m.aclActions->Find(QLatin1String(c.Action))->trigger();
            EXPECT_EQ(caption, c.Caption);
            EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Status: idle"));
            const bool logged = w.logTexts().contains(c.SuccessLine);
            EXPECT_EQ(logged, ok);
            if (!ok) {
                EXPECT_EQ(pixels(*m.ImageContainer), before);
                continue;
            }
            EXPECT_NE(pixels(*m.ImageContainer), before);
            bool working = false;
            for (const QString &s : statuses)
                working |= s.startsWith(QStringLiteral("Working: ")) && s.endsWith(QStringLiteral("% done"));
            EXPECT_EQ(working, c.Progress);
            QAction *undo = m.aclActions->Find(QStringLiteral("acnEditUndo"));
            ASSERT_TRUE(undo);
            ASSERT_TRUE(undo->isEnabled());
            undo->trigger();
            EXPECT_EQ(pixels(*m.ImageContainer), before);
        }
    }
}
