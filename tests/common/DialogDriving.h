#pragma once
// Driving the section-preview tool dialogs as a user would: committing a
// typed value, choosing a preset entry, waiting for the run in hand.
#include "common/ImageFill.h"
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "tools/common/SectionPreviewFrame.h"
#include "ui/CommandTestSupport.h"
#include "ui/MainWindowFixture.h"
#include "widgets/NumEdit.h"
#include "tools/common/BatchProcessingForm.h"
#include "ui/main/ActionList.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <QComboBox>
#include <QTest>
#include <optional>

namespace oitest {

// Types text into the edit and commits it with Enter.
inline void commit(TNumEdit *edit, const QString &text)
{
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Points the dialog at the image and shows it.
template <class Dialog> void showOver(Dialog &dlg, TFImage &img)
{
    dlg.ImageContainer = &img;
    dlg.show();
}

// Shows the main window with the sample photo open and finds the command
// Name, which must be enabled and read Caption. Wrap the call in
// ASSERT_NO_FATAL_FAILURE: Action is null when the photo or command is missing.
inline void openWithCommand(ProgramWindows &w, const char *Photo, const char *Name, const QString &Caption,
                            QAction *&Action)
{
    Action = nullptr;
    w.show();
    w.main->OpenImageFile(testData(Photo));
    ASSERT_TRUE(w.main->ImageContainer->HasPixels());
    Action = w.main->aclActions->Find(Name);
    ASSERT_TRUE(Action);
    EXPECT_TRUE(Action->isEnabled());
    EXPECT_EQ(Action->text(), Caption);
}

// A left-button drag in one of the frame's views, from press to release.
inline void drag(TBitmapView *view, QPoint from, QPoint to)
{
    view->OnMouseDown(from.x(), from.y(), Qt::LeftButton);
    view->OnMouseMove(to.x(), to.y(), Qt::LeftButton);
    view->OnMouseUp(to.x(), to.y(), Qt::NoButton);
}

// Selects entry index of the dialog's preset combo as the user's choice.
template <class Dialog> void choosePreset(Dialog &dlg, int index)
{
    dlg.cmbPresets->setCurrentIndex(index);
    Q_EMIT dlg.cmbPresets->activated(index);
}

// Waits until the dialog runs nothing.
template <class Dialog> bool idle(Dialog &dlg, int timeoutMs = 30000)
{
    return waitUntil([&] { return !dlg.Running(); }, timeoutMs);
}

// A batch of Files written as 24-bit PNG into Folder under Template, the
// counter starting at Counter.
inline TBatchSettings pngBatch(const QStringList &Files, const QString &Folder, const QString &Template,
                               int Counter = 1)
{
    TBatchSettings s;
    s.Files = Files;
    s.OutputFolder = Folder;
    s.FileType = BFT_PNG;
    s.CompressionType = BFC_DEFAULT;
    s.BitDepth = BFB_24;
    s.Template = Template;
    s.Counter = Counter;
    return s;
}

// Clicks "Batch Processing..." and answers the batch dialog with Settings.
template <class Dialog> void startBatch(Dialog &dlg, const TBatchSettings &Settings)
{
    dlg.Ask.BatchSettings = [Settings] { return std::optional<TBatchSettings>(Settings); };
    dlg.btnBatchProcessing->click();
}

// Opens a 64 x 48 image in the main window and runs the command Action; its
// modal dialog, once idle, is set up by Drive and ends with OK or Cancel. OK
// writes the image and logs SuccessLine; Cancel leaves every pixel as it
// was; neither shows a box.
template <class Dialog>
void okOrCancelThroughCommand(const char *Action, const QString &SuccessLine, const std::function<void(Dialog &)> &Drive)
{
    for (bool ok : {true, false}) {
        OpenedWindow w(64, 48);
        ASSERT_TRUE(w.main->ImageContainer->HasPixels());
        const std::vector<float> before = pixels(*w.main->ImageContainer);
        QTimer::singleShot(0, [&] {
            CloseModalOnFailure closeOnFailure;
            auto *dlg = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            ASSERT_TRUE(idle(*dlg));
            Drive(*dlg);
            ASSERT_TRUE(idle(*dlg));
            (ok ? dlg->btnOK : dlg->btnCancel)->click();
        });
        w.main->aclActions->Find(Action)->trigger();
        const std::vector<float> after = pixels(*w.main->ImageContainer);
        EXPECT_EQ(w.logTexts().contains(SuccessLine), ok);
        if (ok)
            EXPECT_NE(after, before);
        else
            EXPECT_EQ(after, before);
        EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join("\n").toStdString();
    }
}

// A section-preview dialog shown over a w x h picture (the coordinate
// picture, or one drawn by Fill); closed with Cancel when the test ends.
template <class Dialog> struct ShownDialog
{
    explicit ShownDialog(int w = 120, int h = 90, const std::function<TRGB96Pixel(int, int)> &Fill = {})
    {
        if (Fill)
            fillDisplayedImage(img, w, h, Fill);
        else
            fillCoordinateImage(img, w, h);
        dlg.ImageContainer = &img;
        dlg.show();
    }
    ~ShownDialog()
    {
        if (dlg.isVisible())
            dlg.done(QDialog::Rejected);
    }
    TFImage img;
    Dialog dlg;
};

// A dialog of the dialog-life variant whose one worker is a TestWorker.
template <class Dialog, class TestWorker> class WithTestWorker : public Dialog
{
public:
    TestWorker *W() const { return static_cast<TestWorker *>(this->Worker()); }

protected:
    std::unique_ptr<oi::job::PersistentWorkerBase> CreateDialogWorker() override
    {
        return std::make_unique<TestWorker>();
    }
};

} // namespace oitest
