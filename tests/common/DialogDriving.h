#pragma once
// Driving the section-preview tool dialogs as a user would: committing a
// typed value, choosing a preset entry, waiting for the run in hand.
#include "common/TestSupport.h"
#include "core/FImage.h"
#include "tools/common/SectionPreviewFrame.h"
#include "ui/MainWindowFixture.h"
#include "ui/controls/NumEdit.h"
#include "ui/dialogs/BatchProcessingForm.h"
#include "ui/main/ActionList.h"

#include <QAction>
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
    w.main->OpenImageFile(sharedData(Photo));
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

} // namespace oitest
