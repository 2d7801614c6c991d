// The one launch routine of every tool command: snapshot, dialog, then keep
// the result or restore the snapshot.
#include "ui/main/MainForm.h"
#include "core/Logging.h"
#include "ui/main/ActionList.h"
#include "ui/main/Enabler.h"
#include "ui/main/PaintBox.h"
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <exception>

namespace {

// Runs the given steps when the scope ends, also when an exception passes.
template <class F>
class Finally
{
public:
    explicit Finally(F f) : m_f(std::move(f)) {}
    ~Finally() { m_f(); }
    Finally(const Finally &) = delete;
    Finally &operator=(const Finally &) = delete;

private:
    F m_f;
};

enum class DialogOutcome { Ok, Cancel, Failed };

// Makes the dialog and shows it modally. A factory or dialog that throws
// counts as Cancel, with its reason in the log. The dialog is freed before
// this returns.
DialogOutcome runDialog(const std::function<std::unique_ptr<QDialog>()> &make)
{
    try {
        std::unique_ptr<QDialog> dlg = make();
        if (!dlg)
            return DialogOutcome::Cancel;
        return dlg->exec() == QDialog::Accepted ? DialogOutcome::Ok : DialogOutcome::Cancel;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()), false);
    } catch (...) {
        LogError(QStringLiteral("ERROR: The tool stopped with an unknown error."), false);
    }
    return DialogOutcome::Failed;
}

} // namespace

bool TfrmMain::SnapshotForUndo(const QString &Consequence)
{
    if (ImageContainer->SetUndo())
        return true;
    LogError(QStringLiteral("ERROR: Not enough memory to keep the image for undo; ") + Consequence + QLatin1Char('.'),
             true);
    return false;
}

void TfrmMain::RunToolCommand(TToolId Id)
{
    const TToolCommand *tool = FindToolCommand(Id);
    if (!tool || !FToolDialogs.Create)
        return;
    if (tool->Kind == TToolKind::Combination) {
        RunCombination(*tool);
        return;
    }
    if (!ImageContainer->HasPixels())
        return;

    // No worker may read or write the image or its bitmaps while the dialog
    // works on them.
    WaitForAdjustmentWorker();
    // Without the snapshot a cancelled tool could not give the image back.
    if (!SnapshotForUndo(QStringLiteral("the tool was not started")))
        return;

    const bool denoise = tool->Kind == TToolKind::Denoise;
    bool ok = false;
    bool threw = false;
    Finally finish([&] {
        if (ok || !denoise || threw) {
            // A worker stopped by Cancel may have posted its progress just
            // before it ended: let that land first, so no "Working" is left
            // behind in the status bar.
            QCoreApplication::sendPostedEvents(this, oi::OIMessageEvent::eventType());
            SetStatusText(QStringLiteral("Status: idle"));
        }
        if (tool->ResetCursor)
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
    });

    TToolDialogSetup setup;
    setup.ImageContainer = ImageContainer;
    if (tool->Kind == TToolKind::InPlace)
        setup.PreviewStartRow = GetFirstVisibleRow();
    const DialogOutcome outcome = runDialog([&] { return FToolDialogs.Create(Id, this, setup); });
    ok = outcome == DialogOutcome::Ok;
    threw = outcome == DialogOutcome::Failed;

    if (ok) {
        if (tool->Kind == TToolKind::Resize)
            ValidROI = false;
        const bool rebuilt = ImageContainer->CreateDisplayBitmap() >= 0;
        PointWorkerAtBitmaps();
        if (tool->Kind == TToolKind::Resize) {
            UpdateImageInfo();
            if (oi::Bitmap24Ptr bmp = ImageContainer->DisplayBitmap())
                pntPaintBox->resize(bmp->width(), bmp->height());
            ZoomToFit();
        }
        if (tool->ResetAdjustments)
            ResetAllAdjustments();
        UpdatePreview();
        // A rebuild that failed has said so; the tool's work is kept but not
        // reported as a success.
        if (rebuilt)
            LogMessage(QString::fromUtf8(tool->SuccessLine));
        return;
    }

    ImageContainer->GetUndo();
    // The denoise dialog never draws into the display; the others may have.
    if (!denoise || threw)
        UpdatePreview();
}

// The combinations build a new image themselves; it cannot be undone.
void TfrmMain::RunCombination(const TToolCommand &Tool)
{
    WaitForAdjustmentWorker();
    Finally idle([this] { SetStatusText(QStringLiteral("Status: idle")); });

    TToolDialogSetup setup;
    setup.ImageContainer = ImageContainer;
    const DialogOutcome outcome = runDialog([&] { return FToolDialogs.Create(Tool.Id, this, setup); });
    if (outcome != DialogOutcome::Ok || !ImageContainer->HasPixels())
        return;

    ImageContainer->SetUndo();
    ClearUndoAndROI();
    ImageContainer->CreateDisplayBitmap();
    ShowNewImage(QString());
    UpdatePreview();
    LogMessage(QString::fromUtf8(Tool.SuccessLine));
}
