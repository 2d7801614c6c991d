#include "ui/main/MainForm.h"
#include "ui/main/ActionList.h"
#include "ui/main/LogForm.h"
#include "ui/main/RecentFiles.h"
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <functional>
#include <QStyle>
#include <QToolBar>

namespace {

// The Zoom To entries: percentage and index in the zoom steps.
struct ZoomEntry
{
    int Percent;
    int Index;
};
const ZoomEntry kZoomTo[] = {{10, 0},   {25, 1},   {33, 2},    {50, 3},    {75, 5},    {100, 6},   {200, 7},
                             {400, 8},  {800, 10}, {1000, 11}, {1200, 12}, {1600, 13}, {2400, 14}};

QKeySequence keys(const char *text)
{
    return text && *text ? QKeySequence(QString::fromLatin1(text), QKeySequence::PortableText) : QKeySequence();
}

} // namespace

void TfrmMain::CreateActions()
{
    aclActions = new TActionList(this);
    aclActions->setObjectName(QStringLiteral("aclActions"));
    TActionList *l = aclActions;
    const QString File = QStringLiteral("File"), Edit = QStringLiteral("Edit"), View = QStringLiteral("View"),
                  Image = QStringLiteral("Image"), Process = QStringLiteral("Process"), Help = QStringLiteral("Help");
    auto add = [&](QAction *&member, const char *name, const QString &category, const QString &caption, int tag,
                   bool enabled, const QString &hint, const char *shortcut, void (TfrmMain::*handler)()) {
        member = l->Add(QLatin1String(name), category, caption, tag, enabled, hint, keys(shortcut));
        if (handler)
            connect(member, &QAction::triggered, this, handler);
    };

    add(acnFileOpen, "acnFileOpen", File, QStringLiteral("&Open..."), 0, true, QStringLiteral("Open|Open an image"),
        "Ctrl+O", &TfrmMain::acnFileOpenExecute);
    add(acnFileSave, "acnFileSave", File, QStringLiteral("&Save"), 1, false, QStringLiteral("Save|Save the image"),
        "Ctrl+S", &TfrmMain::acnFileSaveExecute);
    add(acnFileSaveAs, "acnFileSaveAs", File, QStringLiteral("Save &As..."), 1, false,
        QStringLiteral("Save As|Save the image with a new file name"), "Ctrl+A", &TfrmMain::acnFileSaveAsExecute);
    add(acnFileProperties, "acnFileProperties", File, QStringLiteral("Properties..."), 1, false, QString(), "",
        &TfrmMain::acnFilePropertiesExecute);
    add(acnFileExit, "acnFileExit", File, QStringLiteral("E&xit"), 0, true, QStringLiteral("Exit|Exit this application"),
        "", &TfrmMain::acnFileExitExecute);

    add(acnEditUndo, "acnEditUndo", Edit, QStringLiteral("&Undo"), 0, false, QStringLiteral("Undo|Undo the last action"),
        "Ctrl+Z", &TfrmMain::acnEditUndoExecute);
    add(acnEditClearUndo, "acnEditClearUndo", Edit, QStringLiteral("Clear Undo"), 0, false,
        QStringLiteral("Clear Undo|Clear Undo"), "", &TfrmMain::acnEditClearUndoExecute);
    add(acnEditCopy, "acnEditCopy", Edit, QStringLiteral("Copy"), 1, false, QStringLiteral("Copy"), "Ctrl+C",
        &TfrmMain::acnEditCopyExecute);
    add(acnEditPaste, "acnEditPaste", Edit, QStringLiteral("&Paste"), 0, false,
        QStringLiteral("Paste|Inserts Clipboard contents"), "Ctrl+V", &TfrmMain::acnEditPasteExecute);
    add(acnEditPreferences, "acnEditPreferences", Edit, QStringLiteral("Preferences..."), 0, true, QString(), "",
        &TfrmMain::acnEditPreferencesExecute);

    add(acnViewZoomIn, "acnViewZoomIn", View, QStringLiteral("Zoom &In"), 1, false, QStringLiteral("Zoom In"), "F2",
        &TfrmMain::acnViewZoomInExecute);
    add(acnViewZoomOut, "acnViewZoomOut", View, QStringLiteral("Zoom &Out"), 1, false, QStringLiteral("Zoom Out"), "F3",
        &TfrmMain::acnViewZoomOutExecute);
    add(acnViewZoomFitToWindow, "acnViewZoomFitToWindow", View, QStringLiteral("&Fit to Window"), 1, false,
        QStringLiteral("Fit to Window"), "Ctrl+F", &TfrmMain::acnViewZoomFitToWindowExecute);
    for (const ZoomEntry &z : kZoomTo) {
        QAction *a = l->Add(QStringLiteral("acnViewZoom%1").arg(z.Percent), View, QStringLiteral("%1%").arg(z.Percent),
                            1, false);
        const int index = z.Index;
        connect(a, &QAction::triggered, this, [this, index] { ZoomToIndex(index); });
    }
    acnViewZoom66 = l->Add(QStringLiteral("acnViewZoom66"), View, QStringLiteral("66%"), 1, false);
    connect(acnViewZoom66, &QAction::triggered, this, [this] { ZoomToIndex(4); });
    add(acnViewAdjustmentLeft, "acnViewAdjustmentLeft", View, QStringLiteral("Left"), 0, true, QString(), "",
        &TfrmMain::acnViewAdjustmentLeftExecute);
    add(acnViewAdjustmentRight, "acnViewAdjustmentRight", View, QStringLiteral("Right"), 0, true, QString(), "",
        &TfrmMain::acnViewAdjustmentRightExecute);
    add(acnViewAdjustmentVisible, "acnViewAdjustmentVisible", View, QStringLiteral("Visible"), 0, true, QString(), "",
        nullptr);
    acnViewAdjustmentVisible->setCheckable(true);
    acnViewAdjustmentVisible->setChecked(true);
    connect(acnViewAdjustmentVisible, &QAction::triggered, this, &TfrmMain::acnViewAdjustmentVisibleExecute);
    add(acnViewLog, "acnViewLog", View, QStringLiteral("&Log..."), 0, true,
        QStringLiteral("Log|View the Ondrel Image log"), "", &TfrmMain::acnViewLogExecute);

    add(acnImageConvertToGray, "acnImageConvertToGray", Image, QStringLiteral("Convert to Gray (Mean)"), 1, false,
        QStringLiteral("Convert to Gray (mean of color channels)"), "", &TfrmMain::acnImageConvertToGrayExecute);
    add(acnImageConvertToGrayLuminance, "acnImageConvertToGrayLuminance", Image,
        QStringLiteral("Convert to Gray (Luminance)"), 1, false, QStringLiteral("Convert to gray (using luminance channel)"),
        "", &TfrmMain::acnImageConvertToGrayLuminanceExecute);
    add(acnImageDecolorize, "acnImageDecolorize", Image, QStringLiteral("Smart Decolor"), 1, false,
        QStringLiteral("Convert to gray and preserve contrast"), "", &TfrmMain::acnImageDecolorizeExecute);
    add(acnImageCrop, "acnImageCrop", Image, QStringLiteral("Crop"), 1, false, QStringLiteral("Crop|Crop"), "",
        &TfrmMain::acnImageCropExecute);
    add(acnImageRotate, "acnImageRotate", Image, QStringLiteral("R&otate 90° Clockwise"), 1, false,
        QStringLiteral("Rotate 90° Clockwise"), "", &TfrmMain::acnImageRotateExecute);
    add(acnImageRotateCCW, "acnImageRotateCCW", Image, QStringLiteral("Rotate 90° Counter Clockwise"), 1, false,
        QStringLiteral("Rotate 90° Counter-Clockwise"), "", &TfrmMain::acnImageRotateCCWExecute);
    add(acnImageFlipHorizontal, "acnImageFlipHorizontal", Image, QStringLiteral("Flip &Horizontal"), 1, false,
        QString(), "", &TfrmMain::acnImageFlipHorizontalExecute);
    add(acnImageFlipVertical, "acnImageFlipVertical", Image, QStringLiteral("Flip &Vertical"), 1, false, QString(), "",
        &TfrmMain::acnImageFlipVerticalExecute);
    // Print and the surface plot (MainFormPrint.cpp).
    CreatePrintActions();

    for (const TToolCommand &t : ToolCommands()) {
        QAction *a = l->Add(QLatin1String(t.ActionName), QLatin1String(t.Category), QString::fromUtf8(t.Caption),
                            t.Kind == TToolKind::Combination ? 0 : 1, false, QString::fromUtf8(t.Hint),
                            keys(t.Shortcut));
        const TToolId id = t.Id;
        connect(a, &QAction::triggered, this, [this, id] { RunToolCommand(id); });
    }

    add(acnHelpOnlineHelp, "acnHelpOnlineHelp", Help, QStringLiteral("Online Help..."), 0, true, QString(), "F1",
        &TfrmMain::acnHelpOnlineHelpExecute);
    add(acnHelpAbout, "acnHelpAbout", Help, QStringLiteral("&About..."), 0, true,
        QStringLiteral("About|About this application"), "", &TfrmMain::acnHelpAboutExecute);

    // Shortcuts work wherever the focus is inside the window.
    for (QAction *a : l->Actions())
        addAction(a);

    FToolDialogs = DefaultToolDialogs();
    ApplyToolAvailability();
}

QAction *TfrmMain::ToolAction(TToolId Id) const
{
    const TToolCommand *t = FindToolCommand(Id);
    return t && aclActions ? aclActions->Find(QLatin1String(t->ActionName)) : nullptr;
}

bool TfrmMain::HasToolDialog(TToolId Id) const
{
    return FToolDialogs.Has && FToolDialogs.Has(Id);
}

void TfrmMain::SetToolDialogs(ToolDialogSet Dialogs)
{
    FToolDialogs = std::move(Dialogs);
    ApplyToolAvailability();
}

// A tool without its dialog keeps Tag 0 and stays disabled, so that
// EnableImageActions passes it by. The others need an image, except the
// combinations, which make one.
void TfrmMain::ApplyToolAvailability()
{
    const bool haveImage = ImageContainer && ImageContainer->HasPixels();
    for (const TToolCommand &t : ToolCommands()) {
        QAction *a = ToolAction(t.Id);
        if (!a)
            continue;
        const bool has = HasToolDialog(t.Id);
        const bool combination = t.Kind == TToolKind::Combination;
        TActionList::SetTag(a, has && !combination ? 1 : 0);
        a->setEnabled(has && (combination || haveImage));
    }
}

void TfrmMain::CreateMenus()
{
    mnuMainMenu = menuBar();
    mnuMainMenu->setObjectName(QStringLiteral("mnuMainMenu"));
    auto menu = [](QMenu *parent, const char *name, const QString &title) {
        QMenu *m = parent->addMenu(title);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    auto top = [this](const char *name, const QString &title) {
        QMenu *m = mnuMainMenu->addMenu(title);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    auto tool = [this](TToolId id) { return ToolAction(id); };

    mnuFile = top("mnuFile", QStringLiteral("&File"));
    mnuFile->addAction(acnFileOpen);
    mnuFile->addAction(acnFileSave);
    mnuFile->addAction(acnFileSaveAs);
    mnuFile->addSeparator();
    mnuFileRecentFiles = menu(mnuFile, "mnuFileRecentFiles", QStringLiteral("Recent Files"));
    mnuFile->addSeparator();
    mnuFile->addAction(acnFilePrint);
    mnuFile->addSeparator();
    mnuFile->addAction(acnFileProperties);
    mnuFile->addSeparator();
    mnuFile->addAction(acnFileExit);

    mnuEdit = top("mnuEdit", QStringLiteral("&Edit"));
    mnuEdit->addAction(acnEditUndo);
    mnuEdit->addAction(acnEditClearUndo);
    mnuEdit->addSeparator();
    mnuEdit->addAction(acnEditCopy);
    mnuEdit->addAction(acnEditPaste);

    mnuView = top("mnuView", QStringLiteral("&View"));
    mnuView->addAction(acnViewZoomIn);
    mnuView->addAction(acnViewZoomOut);
    mnuView->addSeparator();
    mnuView->addAction(acnViewZoomFitToWindow);
    mnuView->addSeparator();
    mnuViewZoomTo = menu(mnuView, "mnuViewZoomTo", QStringLiteral("Zoom To"));
    for (const ZoomEntry &z : kZoomTo)
        mnuViewZoomTo->addAction(aclActions->Find(QStringLiteral("acnViewZoom%1").arg(z.Percent)));
    mnuView->addSeparator();
    mnuViewAdjustments = menu(mnuView, "mnuViewAdjustments", QStringLiteral("Adjustments Window"));
    mnuViewAdjustments->addAction(acnViewAdjustmentLeft);
    mnuViewAdjustments->addAction(acnViewAdjustmentRight);
    mnuViewAdjustments->addAction(acnViewAdjustmentVisible);
    mnuView->addSeparator();
    mnuView->addAction(acnViewLog);

    mnuImage = top("mnuImage", QStringLiteral("&Image"));
    mnuImage->addAction(tool(TToolId::Resize));
    mnuImage->addSeparator();
    mnuImageConvertToGray = menu(mnuImage, "mnuImageConvertToGray", QStringLiteral("Convert to Gray"));
    mnuImageConvertToGray->addAction(acnImageConvertToGray);
    mnuImageConvertToGray->addAction(acnImageConvertToGrayLuminance);
    mnuImageConvertToGray->addAction(acnImageDecolorize);
    mnuImage->addSeparator();
    mnuImage->addAction(acnImageCrop);
    mnuImage->addSeparator();
    mnuImage->addAction(acnImageRotate);
    mnuImage->addAction(acnImageRotateCCW);
    mnuImage->addSeparator();
    mnuImage->addAction(acnImageFlipHorizontal);
    mnuImage->addAction(acnImageFlipVertical);

    // The Enhance menu in groups; an empty entry is a separator.
    mnuEnhance = top("mnuEnhance", QStringLiteral("E&nhance"));
    mnuEnhanceDeconvolution = menu(mnuEnhance, "mnuEnhanceDeconvolution", QStringLiteral("Deconvolution"));
    for (TToolId id : {TToolId::Deconvolution, TToolId::SDDeconvolution, TToolId::NIDeconvolution})
        mnuEnhanceDeconvolution->addAction(tool(id));
    const std::optional<TToolId> enhance[] = {
        TToolId::RemoveCameraShake, TToolId::RemoveFocusBlur, std::nullopt,
        TToolId::MultiscaleSharpen, TToolId::WaveletSharpen,  TToolId::UnsharpMask, std::nullopt,
        TToolId::MultiScale,        TToolId::SuperContrast,   TToolId::Microcontrast, std::nullopt,
        TToolId::ShadowHighlight,   TToolId::ColorBalance,    TToolId::ColorMixer,  TToolId::ColorTemp, std::nullopt,
        TToolId::LensCorrection,    std::nullopt,
        TToolId::DCTDenoise,        std::nullopt,
        TToolId::AdaptiveFilter,    TToolId::ConvolutionFilter, TToolId::MeanMedianFilter, std::nullopt,
    };
    for (const std::optional<TToolId> &id : enhance) {
        if (id)
            mnuEnhance->addAction(tool(*id));
        else
            mnuEnhance->addSeparator();
    }
    mnuEnhanceToneMapping = menu(mnuEnhance, "mnuEnhanceToneMapping", QStringLiteral("Tone Mapping"));
    mnuEnhanceToneMapping->addAction(tool(TToolId::ToneMap));
    mnuEnhanceToneMapping->addAction(tool(TToolId::MultiScaleToneMap));
    mnuEnhance->addSeparator();
    mnuEnhance->addAction(tool(TToolId::PixelMath));

    mnuProcess = top("mnuProcess", QStringLiteral("&Process"));
    mnuProcess->addAction(tool(TToolId::RGBCombine));
    mnuProcess->addAction(tool(TToolId::LRGBCombine));

    mnuHelp = top("mnuHelp", QStringLiteral("&Help"));
    mnuHelp->addAction(acnHelpOnlineHelp);
    mnuHelp->addSeparator();
    mnuHelp->addAction(acnHelpAbout);

    for (QMenu *m : mnuMainMenu->findChildren<QMenu *>())
        m->setToolTipsVisible(true);

    mruFileList = new TadpMRU(this);
    mruFileList->setObjectName(QStringLiteral("mruFileList"));
    mruFileList->SetMaxItems(10);
    mruFileList->SetShowFullPath(false);
    mruFileList->SetParentMenuItem(mnuFileRecentFiles);
    connect(mruFileList, &TadpMRU::OnClick, this, &TfrmMain::OpenImageFile);

    CreateToolBarButtons();
}

namespace {

// Small line pictures for the tool bar, drawn in the bar's light grey; the
// disabled look comes from the icon engine.
QIcon drawnIcon(const std::function<void(QPainter &)> &draw)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1.4));
    p.setBrush(Qt::NoBrush);
    draw(p);
    return QIcon(pm);
}

QIcon magnifier(bool plus)
{
    return drawnIcon([plus](QPainter &p) {
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
        p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
        if (plus)
            p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
    });
}

} // namespace

void TfrmMain::CreateToolBarButtons()
{
    QStyle *st = style();
    acnFileOpen->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
    acnFileSave->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    acnFilePrint->setIcon(drawnIcon([](QPainter &p) {
        p.drawRect(QRectF(4.5, 1.5, 7, 4));
        p.drawRect(QRectF(1.5, 5.5, 13, 6));
        p.drawRect(QRectF(4.5, 9.5, 7, 5));
    }));
    acnEditCopy->setIcon(drawnIcon([](QPainter &p) {
        p.drawRect(QRectF(1.5, 1.5, 8, 10));
        p.drawRect(QRectF(5.5, 4.5, 8, 10));
    }));
    acnEditPaste->setIcon(drawnIcon([](QPainter &p) {
        p.drawRect(QRectF(2.5, 2.5, 11, 12));
        p.drawRect(QRectF(5.5, 1.5, 5, 3));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
        p.drawLine(QPointF(5, 11), QPointF(11, 11));
    }));
    acnEditUndo->setIcon(drawnIcon([](QPainter &p) {
        p.drawArc(QRectF(3.5, 4.5, 10, 9), 90 * 16, -200 * 16);
        p.drawLine(QPointF(8.5, 4.5), QPointF(4.5, 2));
        p.drawLine(QPointF(8.5, 4.5), QPointF(5, 7.5));
    }));
    acnViewZoomIn->setIcon(magnifier(true));
    acnViewZoomOut->setIcon(magnifier(false));
    acnViewZoomFitToWindow->setIcon(drawnIcon([](QPainter &p) {
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.drawRect(QRectF(5.5, 5.5, 5, 5));
    }));

    tbrToolbar->addAction(acnFileOpen);
    tbrToolbar->addAction(acnFileSave);
    tbrToolbar->addSeparator();
    tbrToolbar->addAction(acnFilePrint);
    tbrToolbar->addSeparator();
    tbrToolbar->addAction(acnEditCopy);
    tbrToolbar->addAction(acnEditPaste);
    tbrToolbar->addSeparator();
    tbrToolbar->addAction(acnEditUndo);
    tbrToolbar->addSeparator();
    tbrToolbar->addAction(acnViewZoomIn);
    tbrToolbar->addAction(acnViewZoomOut);
    tbrToolbar->addAction(acnViewZoomFitToWindow);
}
