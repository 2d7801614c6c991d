// The print command and the (unreachable) surface plot command.
#include "core/Logging.h"
#include "ui/dialogs/PrintForm.h"
#include "ui/main/ActionList.h"
#include "ui/main/MainForm.h"
#include "ui/plot/ThreeDPlotForm.h"

#include <QToolButton>

namespace {

// The plot reads the window's region and image through this view of it.
class TMainWindowPlotSource : public TPlotImageSource
{
public:
    explicit TMainWindowPlotSource(const TfrmMain *main) : FMain(main) {}
    bool ValidROI() const override { return FMain->ValidROI; }
    TRect RegionOfInterest() const override { return FMain->RegionOfInterest; }
    TFImage *ImageContainer() const override { return FMain->ImageContainer; }

private:
    const TfrmMain *FMain;
};

} // namespace

void TfrmMain::CreatePrintActions()
{
    acnFilePrint = aclActions->Add(QStringLiteral("acnFilePrint"), QStringLiteral("File"), QStringLiteral("&Print..."),
                                   1, false, QStringLiteral("Print|Print the image"),
                                   QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(acnFilePrint, &QAction::triggered, this, &TfrmMain::acnFilePrintExecute);
    // No menu item, tool button or shortcut carries this one.
    acnImageSurfacePlot = aclActions->Add(QStringLiteral("acnImageSurfacePlot"), QStringLiteral("Image"),
                                          QStringLiteral("&Surface Plot..."), 1, false);
    connect(acnImageSurfacePlot, &QAction::triggered, this, &TfrmMain::acnImageSurfacePlotExecute);
}

void TfrmMain::acnFilePrintExecute()
{
    if (!ImageContainer)
        return;
    const oi::Bitmap24Ptr shown = ImageContainer->DisplayBitmap();
    if (!shown || shown->isEmpty())
        return;
    // The dialog prints a copy of the adjusted view taken under its lock, so
    // the adjustment worker never writes into what is being printed.
    oi::Bitmap24Ptr copy;
    {
        auto lock = shown->lock();
        copy = shown->clone();
    }
    if (!copy) {
        LogError(QStringLiteral("ERROR: Not enough memory to print the image."), true);
        return;
    }
    TfrmPrint dlg(this);
    // The dialog's print button looks like the window's own print command.
    dlg.btnPrint->setIcon(acnFilePrint->icon());
    dlg.Bmp = copy;
    dlg.exec();
}

void TfrmMain::acnImageSurfacePlotExecute()
{
    TMainWindowPlotSource source(this);
    TfrmThreeDPlot dlg(&source, this);
    dlg.exec();
}
