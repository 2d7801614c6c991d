// The commands of the File, Edit, View, Image and Help menus.
#include "ui/main/MainForm.h"
#include "core/Logging.h"
#include "tools/filters/Decolorize.h"
#include "ui/dialogs/AboutForm.h"
#include "ui/dialogs/FilePropertiesForm.h"
#include "ui/dialogs/PreferencesForm.h"
#include "ui/dialogs/SaveForm.h"
#include "ui/main/ActionList.h"
#include "ui/main/Enabler.h"
#include "widgets/FileDialogs.h"
#include "ui/main/LogForm.h"
#include "ui/main/PaintBox.h"
#include "widgets/WaitCursor.h"
#include "ui/main/ViewGeometry.h"
#include "ui/main/WebAddresses.h"
#include "ui/adjust/ProcessingThread.h"
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>
#include <optional>

namespace {

// Puts "Status: idle" back however the scope ends.
class IdleStatusOnExit
{
public:
    explicit IdleStatusOnExit(TfrmMain *w) : m_w(w) {}
    ~IdleStatusOnExit() { m_w->SetStatusText(QStringLiteral("Status: idle")); }
    IdleStatusOnExit(const IdleStatusOnExit &) = delete;
    IdleStatusOnExit &operator=(const IdleStatusOnExit &) = delete;

private:
    TfrmMain *m_w;
};

// The rectangle clipped to a w x h image; empty when no area is left.
TRect clipToImage(const TRect &r, int w, int h)
{
    TRect c;
    c.Left = std::clamp(std::min(r.Left, r.Right), 0, w);
    c.Top = std::clamp(std::min(r.Top, r.Bottom), 0, h);
    c.Right = std::clamp(std::max(r.Left, r.Right), 0, w);
    c.Bottom = std::clamp(std::max(r.Top, r.Bottom), 0, h);
    return c;
}

bool hasArea(const TRect &r)
{
    return r.Right > r.Left && r.Bottom > r.Top;
}

} // namespace

// ---- File ------------------------------------------------------------------

void TfrmMain::acnFileOpenExecute()
{
    auto dlg = oi::CreateOpenDialog(this);
    if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty())
        return;
    OpenImageFile(dlg->selectedFiles().first());
}

void TfrmMain::acnFileSaveExecute()
{
    if (!CurrentFileName.isEmpty())
        SaveImageAs(CurrentFileName);
}

void TfrmMain::acnFileSaveAsExecute()
{
    auto dlg = oi::CreateSaveDialog(this);
    if (!CurrentFileName.isEmpty())
        dlg->selectFile(CurrentFileName);
    if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty())
        return;
    SaveImageAs(dlg->selectedFiles().first());
}

void TfrmMain::SaveImageAs(const QString &FileName)
{
    if (!ImageContainer->HasPixels())
        return;
    // The adjustment worker must not be applying into the image meanwhile.
    WaitForAdjustmentWorker();

    const QString ext = QLatin1Char('.') + QFileInfo(FileName).suffix().toUpper();
    struct Format
    {
        const char *Ext;
        FREE_IMAGE_FORMAT Type;
        bool Options;
    };
    static const Format kFormats[] = {
        {".JPG", FIF_JPEG, true}, {".JPEG", FIF_JPEG, true}, {".TIF", FIF_TIFF, true},  {".TIFF", FIF_TIFF, true},
        {".PNG", FIF_PNG, true},  {".HDR", FIF_HDR, false},  {".EXR", FIF_EXR, false},  {".PSD", FIF_PSD, false},
        {".BMP", FIF_BMP, false}, {".JP2", FIF_JP2, false},  {".PBM", FIF_PBM, false},  {".TGA", FIF_TARGA, false},
    };
    const Format *format = nullptr;
    for (const Format &f : kFormats)
        if (ext == QLatin1String(f.Ext))
            format = &f;

    // No guessed format: writing other bytes under the name could destroy
    // the original file.
    if (!format || QFileInfo(FileName).suffix().isEmpty()) {
        LogError(QStringLiteral("ERROR: Could not save file: ") + FileName + QStringLiteral(". Unknown file type."), true);
        return;
    }

    bool saved = false;
    if (format->Options) {
        TfrmSave dlg(this);
        dlg.ImageContainer = ImageContainer;
        dlg.FileName = FileName;
        dlg.FileType = format->Type;
        saved = dlg.exec() == QDialog::Accepted;
    } else {
        saved = ImageContainer->SaveImage(format->Type, FileName);
        if (!saved)
            ShowErrorBox(QStringLiteral("ERROR: Could not save file: ") + FileName + QLatin1Char('.'));
    }
    if (saved)
        CurrentFileName = FileName;
    if (!CurrentFileName.isEmpty()) {
        lblFileName->setText(QFileInfo(CurrentFileName).fileName());
        lblFileName->adjustSize();
    }
}

void TfrmMain::acnFilePropertiesExecute()
{
    TfrmFileProperties dlg(this);
    dlg.CurrentFile = CurrentFileName;
    dlg.exec();
}

// Ends the message loop without the close handler: the window state is not
// saved on this path, the recent files are (when the window is destroyed).
void TfrmMain::acnFileExitExecute()
{
    QCoreApplication::exit(0);
}

// ---- Edit ------------------------------------------------------------------

void TfrmMain::acnEditUndoExecute()
{
    WaitForAdjustmentWorker();
    if (!ImageContainer->GetUndo())
        return;
    ImageContainer->CreateDisplayBitmap();
    PointWorkerAtBitmaps();
    // The paint box takes the restored image's size at the zoom in use, and
    // the view stays where it was (as far as the new size reaches) instead of
    // being centred again.
    QScrollBar *h = sbxScrollBox->horizontalScrollBar();
    QScrollBar *v = sbxScrollBox->verticalScrollBar();
    const int hPos = h->value();
    const int vPos = v->value();
    LayoutPaintBox();
    h->setValue(hPos);
    v->setValue(vPos);
    pntPaintBox->update();
    UpdateImageInfo();
    UpdatePreview();
    ShowMetadata();
    LogMessage(QStringLiteral("Undo."));
}

void TfrmMain::acnEditClearUndoExecute()
{
    ImageContainer->ClearUndo();
}

void TfrmMain::acnEditCopyExecute()
{
    if (!ImageContainer->HasPixels())
        return;
    const int w = ImageContainer->Width(), h = ImageContainer->Height();
    const TRect area = ValidROI ? clipToImage(RegionOfInterest, w, h) : TRect{0, 0, w, h};
    if (!hasArea(area))
        return;
    ImageContainer->CopyToClipboard(area, 24);
}

void TfrmMain::acnEditPasteExecute()
{
    WaitForAdjustmentWorker();
    ClearUndoAndROI();
    if (ImageContainer->PasteFromClipBoard() != 0)
        return;

    ShowNewImage(QString());
    UpdatePreview();
}

void TfrmMain::acnEditPreferencesExecute()
{
    TfrmPreferences dlg(this);
    dlg.exec();
}

// ---- View ------------------------------------------------------------------

void TfrmMain::acnViewZoomInExecute()
{
    if (FZoomIndex < 14)
        ZoomToIndex(FZoomIndex + 1);
}

void TfrmMain::acnViewZoomOutExecute()
{
    if (FZoomIndex > 0)
        ZoomToIndex(FZoomIndex - 1);
}

void TfrmMain::ZoomToIndex(int Index)
{
    if (Index < 0 || Index >= oi::view::ZoomLevelCount)
        return;
    FZoomIndex = Index;
    SetZoom(oi::view::ZoomLevels[Index]);
}

void TfrmMain::acnViewZoomFitToWindowExecute()
{
    ZoomToFit();
}

void TfrmMain::acnViewAdjustmentLeftExecute()
{
    SetAdjustmentsDock(false);
}

void TfrmMain::acnViewAdjustmentRightExecute()
{
    SetAdjustmentsDock(true);
}

void TfrmMain::acnViewAdjustmentVisibleExecute()
{
    SetAdjustmentsVisible(!AdjustmentsVisible());
}

void TfrmMain::acnViewLogExecute()
{
    if (frmLog) {
        frmLog->show();
        frmLog->raise();
    }
}

// ---- Image -----------------------------------------------------------------

// Converts the image to grey in place on this thread, under the hourglass;
// the smart one also shows that it works (it takes a while).
void TfrmMain::RunGreyConversion(void (*Convert)(TFImage &), const QString &Line, bool ShowWorking)
{
    if (!ImageContainer->HasPixels())
        return;
    WaitForAdjustmentWorker();
    std::optional<IdleStatusOnExit> idle; // made first: runs after the cursor is back
    if (ShowWorking)
        idle.emplace(this);
    oi::WaitCursor busy;
    if (ShowWorking) {
        SetStatusText(QStringLiteral("Status: working..."));
        // Repaint the label alone: processing pending events here could
        // start another command inside this one.
        lblStatus->repaint();
    }
    if (!SnapshotForUndo(QStringLiteral("the image was not changed")))
        return;
    Convert(*ImageContainer);
    ImageContainer->CreateDisplayBitmap();
    PointWorkerAtBitmaps();
    UpdateImageInfo();
    UpdatePreview();
    LogMessage(Line);
}

void TfrmMain::acnImageConvertToGrayExecute()
{
    RunGreyConversion(&ConvertToGrayMean, QStringLiteral("Image converted to grayscale (mean of color channels)."),
                      false);
}

void TfrmMain::acnImageConvertToGrayLuminanceExecute()
{
    RunGreyConversion(&ConvertToGrayLuminance, QStringLiteral("Image converted to grayscale (luminance channel)."),
                      false);
}

void TfrmMain::acnImageDecolorizeExecute()
{
    RunGreyConversion([](TFImage &image) { SmartDecolor(image); },
                      QStringLiteral("Image converted to grayscale (contrast aware desaturation)."), true);
}

void TfrmMain::acnImageCropExecute()
{
    if (!ValidROI || !ImageContainer->HasPixels())
        return;
    const TRect area = clipToImage(RegionOfInterest, ImageContainer->Width(), ImageContainer->Height());
    if (!hasArea(area))
        return;
    WaitForAdjustmentWorker();
    if (!SnapshotForUndo(QStringLiteral("the image was not changed")))
        return;
    ImageContainer->Crop(area);
    ValidROI = false;
    PointWorkerAtBitmaps();
    // The paint box follows the cropped image at the zoom in use.
    SetZoom(FZoom);
    UpdatePreview();
    pntPaintBox->update();
}

// The region stays selected as far as it lies on the turned image; with no
// area left it is dropped.
void TfrmMain::RotateImage(float Degrees)
{
    if (!ImageContainer->HasPixels())
        return;
    WaitForAdjustmentWorker();
    if (!SnapshotForUndo(QStringLiteral("the image was not changed")))
        return;
    ImageContainer->Rotate(Degrees);
    if (ValidROI) {
        TRect &r = RegionOfInterest;
        r.Left = std::clamp(r.Left, 0, ImageContainer->Width() - 1);
        r.Right = std::clamp(r.Right, 0, ImageContainer->Width() - 1);
        r.Top = std::clamp(r.Top, 0, ImageContainer->Height() - 1);
        r.Bottom = std::clamp(r.Bottom, 0, ImageContainer->Height() - 1);
        ValidROI = hasArea(r);
    }
    PointWorkerAtBitmaps();
    ZoomToFit();
    UpdatePreview();
    pntPaintBox->update();
}

void TfrmMain::acnImageRotateExecute()
{
    RotateImage(-90.0f);
}

void TfrmMain::acnImageRotateCCWExecute()
{
    RotateImage(90.0f);
}

void TfrmMain::acnImageFlipHorizontalExecute()
{
    if (!ImageContainer->HasPixels())
        return;
    WaitForAdjustmentWorker();
    if (!SnapshotForUndo(QStringLiteral("the image was not changed")))
        return;
    ImageContainer->FlipHorizontal();
    PointWorkerAtBitmaps();
    UpdatePreview();
    pntPaintBox->update();
}

void TfrmMain::acnImageFlipVerticalExecute()
{
    if (!ImageContainer->HasPixels())
        return;
    WaitForAdjustmentWorker();
    if (!SnapshotForUndo(QStringLiteral("the image was not changed")))
        return;
    ImageContainer->FlipVertical();
    PointWorkerAtBitmaps();
    UpdatePreview();
    pntPaintBox->update();
}

// ---- Help ------------------------------------------------------------------

void TfrmMain::acnHelpOnlineHelpExecute()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(oi::kOnlineHelpAddress)));
}

void TfrmMain::acnHelpAboutExecute()
{
    TfrmAbout dlg(this);
    dlg.exec();
}

// ---- Shared ----------------------------------------------------------------

// A new image (opened, pasted or combined) in the window: image commands on,
// the view fitted, the adjustments neutral; an empty name shows "Untitled".
void TfrmMain::ShowNewImage(const QString &FileName)
{
    EnableImageActions(aclActions, pnlMasterAdjustments);
    PointWorkerAtBitmaps();
    if (oi::Bitmap24Ptr bmp = ImageContainer->DisplayBitmap())
        pntPaintBox->resize(bmp->width(), bmp->height());
    ZoomToFit();
    ResetAllAdjustments();
    pntPaintBox->update();
    ShowMetadata();
    pntPaintBox->setEnabled(true);
    CurrentFileName = FileName;
    lblFileName->setText(FileName.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(FileName).fileName());
    lblFileName->adjustSize();
}

bool TfrmMain::AdjustmentWorkerIdle() const
{
    return !FProcessingThread || FProcessingThread->Idle();
}
