/*
 * Runs the dialog that finds a camera-shake kernel and removes that blur from the image.
 * AnalyzeBlurKernel hands a grey square to an estimation worker, whose messages come back through
 * event and ShakeMessage to KernelDone; a kernel can also enter through TakeKernel from a file or
 * the clipboard. All these paths leave the values in FBlurKernel and set FValidBlurKernel, which
 * StartDeconvolution demands before it starts a preview or full run on a second worker with its
 * own kernel copy. FBlurKernelRunning marks an estimation, Running() a deconvolution, and Idle
 * combines both. FClosingShake is set once closing begins and turns the entry points and message
 * handlers into no-ops.
 */
#include "tools/deconvolution/CameraShakeForm.h"

#include "core/BT601.h"
#include "core/Crop.h"
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "core/FFTDataContainer.h"
#include "core/Logging.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/Rounding.h"
#include "tools/deconvolution/BlurKernelFiles.h"
#include "tools/deconvolution/NonBlindRuns.h"
#include "tools/common/ToolControls.h"
#include "widgets/NumEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <optional>

using namespace CameraShakeDeconvolution;
using oi::tooldlg::dropDown;
using oi::tooldlg::trackBar;

namespace {

const QString kIdle = QStringLiteral("Status: idle");

// Track and edit ranges and defaults.
constexpr int kSizeMin = 10, kSizeMax = 100, kSizeDefault = 29;
// EstimationParameters divides the edit's value by 5, so the track's 1..2000 reaches the worker as
// 0.2..400 and the default 200 as 40.
constexpr int kRegMin = 1, kRegMax = 2000, kRegDefault = 200;
// The upper end of this range also sets the longest progress bar of an analysis, because the bar
// counts up to the iteration number.
constexpr int kIterMin = 1, kIterMax = 10, kIterDefault = 3;
// The scale runs against the solver's data weight: DeconvolutionParameters computes (101 - value)
// x 20, so 0 gives 2020, 10 gives 1820 and 100 still gives a positive 20.
constexpr int kSmoothMin = 0, kSmoothMax = 100, kSmoothDefault = 10;

// Per preprocessing item: the contrast curve's strength.
constexpr int kPreprocessing[] = {0, 100, 120, 140};
// Per sharpness item: hyper-Laplacian exponent and robust shrinkage weight.
constexpr float kSharpFaster[] = {0.5f, 0.67f, 0.9f, 1.2f};
constexpr float kSharpQuality[] = {0.1f, 0.075f, 0.05f, 0.025f};
// Per noise and artefact item: hyper-Laplacian iterations, robust divisor.
constexpr int kIterations[] = {3, 6, 9};
// A smaller divisor means more passes, because beta falls from 1 by this factor while it stays
// above 0.01: 8 gives 1, 0.125 and 0.0156 (three betas), 2 gives seven, down to 1/64. Stronger
// suppression therefore takes longer.
constexpr int kRobustIterator[] = {8, 4, 2};

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text, bool checked)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setChecked(checked);
    return c;
}

QToolButton *speedButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    // The hint's short text before the bar, the long one after it.
    b->setToolTip(hint.section(QLatin1Char('|'), 1));
    b->setStatusTip(hint.section(QLatin1Char('|'), 0, 0));
    b->setFixedSize(46, 24);
    return b;
}

// A stored value inside min..max, or def when missing, unreadable or outside.
int storedInRange(const oi::IniFile &ini, const char *key, int min, int max, int def)
{
    const std::optional<int> v = oi::tooldlg::storedInteger(ini, TfrmCameraShake::SettingsSection, key);
    return v && *v >= min && *v <= max ? *v : def;
}

// Goes through the range check with 0..1, so a stored number such as 5 counts as unreadable and
// gives the default, not true.
bool storedBool(const oi::IniFile &ini, const char *key, bool def)
{
    return storedInRange(ini, key, 0, 1, def ? 1 : 0) != 0;
}

} // namespace

// The base frame builds the preview and OK buttons; this constructor takes over their clicks and
// then adds the tool's own controls. Stored settings and image-dependent limits come later, in
// InitialiseTool.
TfrmCameraShake::TfrmCameraShake(QWidget *AOwner) : TSectionPreviewFrame(AOwner, NonBlindFrameOptions(QStringLiteral("Remove Camera Shake failed. See the log for details.")))
{
    setObjectName(QStringLiteral("frmCameraShake"));
    setWindowTitle(QStringLiteral("Remove Camera Shake"));
    btnPreview->setText(QStringLiteral("Update Preview"));
    // Drops the existing connections from these two clicks to this object. Otherwise a click would
    // run such a handler as well as StartDeconvolution, which has to check the kernel and switch
    // the controls off first.
    disconnect(btnPreview, &QPushButton::clicked, this, nullptr);
    disconnect(btnOK, &QPushButton::clicked, this, nullptr);
    connect(btnPreview, &QPushButton::clicked, this, [this] { StartDeconvolution(true); });
    connect(btnOK, &QPushButton::clicked, this, [this] { StartDeconvolution(false); });
    btnOK->setEnabled(false);
    btnPreview->setEnabled(false);
    lblStatus->setText(kIdle);

    // The two file questions are replaceable function members: an empty function or an empty name
    // counts as a cancelled dialog, and the click handlers then do nothing.
    AskOpenFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("Bitmap Files (*.bmp);;All Files (*.*)"));
    };
    AskSaveFile = [this] {
        QFileDialog dlg(this, QString(), QString(), QStringLiteral("Bitmap Files (*.bmp);;All Files (*.*)"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets .bmp, so the saved file shows up again under the
        // open dialog's filter.
        dlg.setDefaultSuffix(QStringLiteral("bmp"));
        dlg.setOption(QFileDialog::ReadOnly, false);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                 : QString();
    };
    CreateToolControls();
}

// The flag goes up before the worker is stopped, so a message or clipboard change that arrives in
// between finds the handlers closed. The worker must end here, while the members its messages lead
// to still exist.
TfrmCameraShake::~TfrmCameraShake()
{
    FClosingShake = true;
    StopBlurKernelThread();
}

// Builds the two settings pages and the kernel group, then connects them. The values given here
// are only starting positions: LoadSettings replaces them with the stored ones or with its own
// fallbacks. List positions matter, because DeconvolutionParameters and EstimationParameters use
// them as indexes into the tables at the top.
void TfrmCameraShake::CreateToolControls()
{
    auto *area = new QVBoxLayout(ToolArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(4);

    pgcSettings = new QTabWidget(ToolArea);
    pgcSettings->setObjectName(QStringLiteral("pgcSettings"));
    // Both page tabs in the narrow column, without scroll arrows: narrower
    // side spacing than the platform's, but enough that a caption keeps clear
    // of its tab's border (the two captions all but fill the column).
    pgcSettings->setUsesScrollButtons(false);
    pgcSettings->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));

    // ---- page "Blur Kernel Settings"
    auto *kernelPage = new QWidget;
    kernelPage->setObjectName(QStringLiteral("tabBlurKernel"));
    auto *k = new QGridLayout(kernelPage);
    k->setContentsMargins(6, 4, 6, 4);
    k->setVerticalSpacing(1);
    trkSize = trackBar(kernelPage, "trkSize", kSizeMin, kSizeMax, 5, kSizeDefault);
    edtSize = oi::tooldlg::numEdit(kernelPage, "edtSize", kSizeMin, kSizeMax, 1, kSizeDefault);
    trkRegularization = trackBar(kernelPage, "trkRegularization", kRegMin, kRegMax, 100, kRegDefault);
    // The edit goes down to 0.001 although the track stops at 1. A typed 0.5 reaches the worker as
    // 0.1, since EstimationParameters reads the edit, but SaveSettings stores the track's whole
    // position, so the fraction lasts only as long as the dialog.
    edtRegularization = oi::tooldlg::numEdit(kernelPage, "edtRegularization", 0.001, kRegMax, 1, kRegDefault);
    trkIterations = trackBar(kernelPage, "trkIterations", kIterMin, kIterMax, 1, kIterDefault);
    edtIterations = oi::tooldlg::numEdit(kernelPage, "edtIterations", kIterMin, kIterMax, 1, kIterDefault);
    cmbPreprocessing = dropDown(kernelPage, "cmbPreprocessing",
                                {QStringLiteral("None"), QStringLiteral("Low"), QStringLiteral("Standard"),
                                 QStringLiteral("High")},
                                2);
    chkAggressive = checkBox(kernelPage, "chkAggressive", QStringLiteral("Do aggressive blur kernel analysis"), false);
    // Too long for the column on one line: broken where a space stands.
    chkUpdate = checkBox(kernelPage, "chkUpdate", QStringLiteral("Update the blur kernel display\nwhile calculating"),
                         true);
    int row = 0;
    for (auto [text, track, edit] : {std::tuple{"Blur kernel size", trkSize, edtSize},
                                     std::tuple{"Blur analysis regularization", trkRegularization, edtRegularization},
                                     std::tuple{"Blur analysis iterations", trkIterations, edtIterations}}) {
        // A caption takes a whole row and the track and edit share the next one, so row advances
        // by two per setting. The three settings fill rows 0 to 5 and the preprocessing caption
        // lands in row 6.
        k->addWidget(new QLabel(QString::fromLatin1(text), kernelPage), row++, 0, 1, 2);
        k->addWidget(track, row, 0);
        k->addWidget(edit, row++, 1);
        oi::tooldlg::pairTrackAndEdit(this, track, edit, oi::tooldlg::TEditCommit::BlocksTrackHandler);
    }
    k->addWidget(new QLabel(QStringLiteral("Blur kernel preprocessing"), kernelPage), row++, 0, 1, 2);
    k->addWidget(cmbPreprocessing, row++, 0, 1, 2);
    k->addWidget(chkAggressive, row++, 0, 1, 2);
    k->addWidget(chkUpdate, row++, 0, 1, 2);
    // The empty row after the last control takes the spare height, which keeps the controls
    // together at the top of the page.
    k->setRowStretch(row, 1);
    pgcSettings->addTab(kernelPage, QStringLiteral("Blur Kernel Settings"));

    // ---- page "Deconvolution Settings"
    auto *deconPage = new QWidget;
    deconPage->setObjectName(QStringLiteral("tabDeconvolution"));
    auto *d = new QGridLayout(deconPage);
    d->setContentsMargins(6, 4, 6, 4);
    d->setVerticalSpacing(1);
    const QStringList levels = {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")};
    cmbDeconvolutionMethod = dropDown(deconPage, "cmbDeconvolutionMethod",
                                      {QStringLiteral("Faster"), QStringLiteral("Higher quality")}, METHOD_FASTER);
    cmbDeconvolutionType = dropDown(deconPage, "cmbDeconvolutionType", levels, 0);
    // The fourth item exists for sharpness only; the suppression list above has three, matching
    // the three-entry tables it selects from.
    cmbSharpness = dropDown(deconPage, "cmbSharpness", levels + QStringList{QStringLiteral("Very high")}, 1);
    lblSmoothing = new QLabel(QStringLiteral("Deconvolution smoothing"), deconPage);
    lblSmoothing->setObjectName(QStringLiteral("lblSmoothing"));
    trkSmoothing = trackBar(deconPage, "trkSmoothing", kSmoothMin, kSmoothMax, 5, 8);
    edtSmoothing = oi::tooldlg::numEdit(deconPage, "edtSmoothing", kSmoothMin, kSmoothMax, 1, 10);
    oi::tooldlg::pairTrackAndEdit(this, trkSmoothing, edtSmoothing, oi::tooldlg::TEditCommit::BlocksTrackHandler);
    chkRemoveArtifacts = checkBox(deconPage, "chkRemoveArtifacts", QStringLiteral("Suppress ringing artefacts"), false);
    row = 0;
    for (auto [text, combo] :
         {std::pair{"Deconvolution method", cmbDeconvolutionMethod},
          std::pair{"Deconvolution noise and artefact suppression", cmbDeconvolutionType},
          std::pair{"Deconvolution sharpness", cmbSharpness}}) {
        auto *label = new QLabel(QString::fromLatin1(text), deconPage);
        label->setWordWrap(true);
        d->addWidget(label, row++, 0, 1, 2);
        d->addWidget(combo, row++, 0, 1, 2);
    }
    d->addWidget(lblSmoothing, row++, 0, 1, 2);
    d->addWidget(trkSmoothing, row, 0);
    d->addWidget(edtSmoothing, row++, 1);
    d->addWidget(chkRemoveArtifacts, row++, 0, 1, 2);
    d->setRowStretch(row, 1);
    pgcSettings->addTab(deconPage, QStringLiteral("Deconvolution Settings"));
    area->addWidget(pgcSettings, 1);

    // ---- group "Current Blur Kernel"
    grpBlurKernel = new QGroupBox(QStringLiteral("Current Blur Kernel"), ToolArea);
    grpBlurKernel->setObjectName(QStringLiteral("grpBlurKernel"));
    auto *g = new QGridLayout(grpBlurKernel);
    // Narrow side margins: the 200-px picture and the button column only
    // just fit the tool column side by side.
    g->setContentsMargins(4, 4, 4, 4);
    g->setSpacing(2);
    imgBlurKernel = new QLabel(grpBlurKernel);
    imgBlurKernel->setObjectName(QStringLiteral("imgBlurKernel"));
    imgBlurKernel->setFixedSize(KernelPictureSize, KernelPictureSize);
    imgBlurKernel->setStyleSheet(QStringLiteral("background: black"));
    btnOpenBlurKernel = speedButton(grpBlurKernel, "btnOpenBlurKernel", QStringLiteral("Open"),
                                    QStringLiteral("Open|Open a blur kernel image"));
    btnSaveBlurKernel = speedButton(grpBlurKernel, "btnSaveBlurKernel", QStringLiteral("Save"),
                                    QStringLiteral("Save|Save this blur kernel to disk"));
    btnClipboardCopyKernel = speedButton(grpBlurKernel, "btnClipboardCopyKernel", QStringLiteral("Copy"),
                                         QStringLiteral("Copy|Copy kernel to the clipboard"));
    btnClipboardPasteKernel = speedButton(grpBlurKernel, "btnClipboardPasteKernel", QStringLiteral("Paste"),
                                          QStringLiteral("Paste|Paste kernel from the clipboard"));
    chkFalseColor = checkBox(grpBlurKernel, "chkFalseColor", QStringLiteral("False color"), false);
    // The picture spans rows 0 to 4 beside the four buttons in rows 0 to 3, and the check box goes
    // below both columns in row 5.
    g->addWidget(imgBlurKernel, 0, 0, 5, 1);
    g->addWidget(btnOpenBlurKernel, 0, 1);
    g->addWidget(btnSaveBlurKernel, 1, 1);
    g->addWidget(btnClipboardCopyKernel, 2, 1);
    g->addWidget(btnClipboardPasteKernel, 3, 1);
    g->addWidget(chkFalseColor, 5, 0, 1, 2);
    area->addWidget(grpBlurKernel, 0);
    // Without a kernel there is nothing to save, copy or recolour. ControlsEnabled decides these
    // states from then on.
    btnSaveBlurKernel->setEnabled(false);
    btnClipboardCopyKernel->setEnabled(false);
    btnClipboardPasteKernel->setEnabled(false);
    chkFalseColor->setEnabled(false);

    btnAnalyze = new QPushButton(QStringLiteral("Analyze Blur"), this);
    btnAnalyze->setObjectName(QStringLiteral("btnAnalyze"));
    btnAnalyze->setGeometry(8, 652, 120, 25);
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter in an edit field
    // could start an analysis.
    btnAnalyze->setAutoDefault(false);

    connect(btnAnalyze, &QPushButton::clicked, this, &TfrmCameraShake::AnalyzeBlurKernel);
    // The activated signal comes from a user's choice only, not from setCurrentIndex. LoadSettings
    // therefore has to call UpdateSmoothingControls itself.
    connect(cmbDeconvolutionMethod, &QComboBox::activated, this, [this](int) { UpdateSmoothingControls(); });
    // Redraws from the stored kernel values, so switching the colours needs no new analysis. The
    // clicked signal does not fire for setChecked, so loading the settings draws nothing.
    connect(chkFalseColor, &QCheckBox::clicked, this, [this] {
        if (FValidBlurKernel)
            DrawBlurKernel();
    });
    connect(btnOpenBlurKernel, &QToolButton::clicked, this, [this] {
        const QString name = AskOpenFile ? AskOpenFile() : QString();
        if (!name.isEmpty())
            LoadBlurKernelFromFile(name);
    });
    connect(btnSaveBlurKernel, &QToolButton::clicked, this, [this] {
        const QString name = AskSaveFile ? AskSaveFile() : QString();
        if (!name.isEmpty())
            SaveBlurKernelToFile(name);
    });
    connect(btnClipboardCopyKernel, &QToolButton::clicked, this, &TfrmCameraShake::CopyBlurKernel);
    connect(btnClipboardPasteKernel, &QToolButton::clicked, this, &TfrmCameraShake::PasteBlurKernel);
    // The clipboard's change notification stands in for the viewer chain.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TfrmCameraShake::UpdatePasteButton);
}

// ---------------------------------------------------------------- state

bool TfrmCameraShake::ImageTooSmall() const
{
    // No image counts as too small. AnalyzeBlurKernel relies on this: it tests this first and
    // dereferences ImageContainer only after a false.
    return !ImageContainer || std::min(ImageContainer->Width(), ImageContainer->Height()) < MinAnalyzeSide;
}

// Loading and pasting a kernel and starting an analysis require this, because each may replace
// FBlurKernel or start a worker while another is at work.
bool TfrmCameraShake::Idle() const
{
    return !FBlurKernelRunning && !Running();
}

// Called on each clipboard change as well as from ControlsEnabled, so it checks all conditions
// afresh: a picture copied elsewhere during a run must not switch the button on.
void TfrmCameraShake::UpdatePasteButton()
{
    const QMimeData *m = QApplication::clipboard()->mimeData();
    btnClipboardPasteKernel->setEnabled(!FClosingShake && !FControlsOff && Idle() && m && m->hasImage());
}

// Smoothing is the data weight of the hyper-Laplacian method, which the robust one does not read.
// The test matches the one in DeconvolutionParameters: an index other than METHOD_HIGHER_QUALITY,
// even -1 for no selection, counts as the faster method.
void TfrmCameraShake::UpdateSmoothingControls()
{
    const bool faster = cmbDeconvolutionMethod->currentIndex() != METHOD_HIGHER_QUALITY;
    for (QWidget *w : {static_cast<QWidget *>(lblSmoothing), static_cast<QWidget *>(trkSmoothing),
                       static_cast<QWidget *>(edtSmoothing)})
        w->setEnabled(faster && !FControlsOff);
}

QList<QWidget *> TfrmCameraShake::ToolControlGroups() const
{
    return {pgcSettings, grpBlurKernel};
}

// FControlsOff is stored first because UpdateSmoothingControls and UpdatePasteButton read it at
// the end. The button for analysis depends on the image size, the others on a kernel being held,
// while pasting needs neither, so a kernel can be brought in for an image too small to analyze.
void TfrmCameraShake::ControlsEnabled(bool Enabled)
{
    FControlsOff = !Enabled;
    pgcSettings->setEnabled(Enabled);
    btnAnalyze->setEnabled(Enabled && !ImageTooSmall());
    // Kernel-dependent buttons wait for the first kernel.
    const bool haveKernel = FBlurKernel != nullptr;
    btnOK->setEnabled(Enabled && haveKernel);
    btnPreview->setEnabled(Enabled && haveKernel);
    btnSaveBlurKernel->setEnabled(Enabled && haveKernel);
    btnClipboardCopyKernel->setEnabled(Enabled && haveKernel);
    chkFalseColor->setEnabled(Enabled && haveKernel);
    UpdateSmoothingControls();
    UpdatePasteButton();
}

// The size limit has to be in place before LoadSettings. For a 60 x 400 image the track ends at
// 60; a stored 80 passes the 10..100 check, is cut to 60 by the track, and the edit then takes the
// track's value. A side below 10 still leaves a limit of 10, so the range never turns upside down.
void TfrmCameraShake::InitialiseTool()
{
    const int W = ImageContainer ? ImageContainer->Width() : 0;
    const int H = ImageContainer ? ImageContainer->Height() : 0;
    if (W < kSizeMax || H < kSizeMax) {
        const int limit = std::max(kSizeMin, std::min(W, H));
        trkSize->setMaximum(limit);
        edtSize->setMaxValue(limit);
    }
    FBlurKernelRunning = false;
    FValidBlurKernel = false;
    LoadSettings();
    UpdateSmoothingControls();
    ShowAfterBitmap();
    EnableControls(true);
    lblStatus->setText(ImageTooSmall() ? QStringLiteral("Status: the image is too small to analyze") : kIdle);
}

// The fallbacks here decide what a user without stored settings sees, not the starting positions
// from CreateToolControls: a missing Preprocessing key selects item 1 (Low), a missing Sharpness
// key item 2 (High).
void TfrmCameraShake::LoadSettings()
{
    const oi::IniFile ini(oi::settingsFilePath());
    // Keys in this order; setting a track position updates its edit.
    trkSize->setValue(storedInRange(ini, "BlurKernelSize", kSizeMin, kSizeMax, kSizeDefault));
    trkRegularization->setValue(storedInRange(ini, "Regularization", kRegMin, kRegMax, kRegDefault));
    trkIterations->setValue(storedInRange(ini, "Iterations", kIterMin, kIterMax, kIterDefault));
    chkAggressive->setChecked(storedBool(ini, "AggressiveDetection", false));
    cmbDeconvolutionType->setCurrentIndex(storedInRange(ini, "NoiseArtifactSuppression", 0, 2, 0));
    cmbDeconvolutionMethod->setCurrentIndex(storedInRange(ini, "DeconvolutionMethod", 0, 1, 0));
    trkSmoothing->setValue(storedInRange(ini, "Smoothing", kSmoothMin, kSmoothMax, kSmoothDefault));
    // The track is built at 8 and its edit at 10. A stored 8 would not move the track, no change
    // signal would follow, and the edit would go on showing 10 without this line.
    edtSmoothing->setFloatValue(trkSmoothing->value());
    cmbPreprocessing->setCurrentIndex(storedInRange(ini, "Preprocessing", 0, 3, 1));
    cmbSharpness->setCurrentIndex(storedInRange(ini, "Sharpness", 0, 3, 2));
    chkRemoveArtifacts->setChecked(storedBool(ini, "SuppressArtifacts", false));
    chkUpdate->setChecked(storedBool(ini, "BlurKernelUpdate", true));
    chkFalseColor->setChecked(storedBool(ini, "FalseColor", false));
    // A track set to the position it already has writes nothing into its edit.
    edtSize->setFloatValue(trkSize->value());
    edtRegularization->setFloatValue(trkRegularization->value());
    edtIterations->setFloatValue(trkIterations->value());
    UpdateSmoothingControls();
}

// Stores track positions and list indexes, not the edits' values. The key names and number ranges
// must stay in step with LoadSettings, which falls back to its default for a value out of range.
void TfrmCameraShake::SaveSettings()
{
    WriteSettingsSection([this](oi::IniFile &ini) {
        const QString s = QLatin1String(SettingsSection);
        ini.writeInteger(s, QStringLiteral("BlurKernelSize"), trkSize->value());
        ini.writeInteger(s, QStringLiteral("Regularization"), std::max(1, trkRegularization->value()));
        ini.writeInteger(s, QStringLiteral("Iterations"), trkIterations->value());
        ini.writeBool(s, QStringLiteral("AggressiveDetection"), chkAggressive->isChecked());
        ini.writeInteger(s, QStringLiteral("NoiseArtifactSuppression"), cmbDeconvolutionType->currentIndex());
        ini.writeInteger(s, QStringLiteral("DeconvolutionMethod"), cmbDeconvolutionMethod->currentIndex());
        ini.writeInteger(s, QStringLiteral("Smoothing"), trkSmoothing->value());
        ini.writeInteger(s, QStringLiteral("Preprocessing"), cmbPreprocessing->currentIndex());
        ini.writeInteger(s, QStringLiteral("Sharpness"), cmbSharpness->currentIndex());
        ini.writeBool(s, QStringLiteral("SuppressArtifacts"), chkRemoveArtifacts->isChecked());
        ini.writeBool(s, QStringLiteral("BlurKernelUpdate"), chkUpdate->isChecked());
        ini.writeBool(s, QStringLiteral("FalseColor"), chkFalseColor->isChecked());
    });
}

// ---------------------------------------------------------------- estimation

TShakeParameters TfrmCameraShake::EstimationParameters() const
{
    // Reads the edits, not the tracks, so typed fractions count where the worker accepts them.
    // Iterations and size are rounded half to even: 29.5 becomes 30, and so does 30.5.
    TShakeParameters p;
    p.Iterations = oi::roundHalfEven32(edtIterations->FloatValue());
    p.BlurKernelSize = oi::roundHalfEven32(edtSize->FloatValue());
    p.Regularization = static_cast<float>(edtRegularization->FloatValue() / 5.0);
    // The clamp turns the index -1 of a list without selection into 0, that is no preprocessing,
    // instead of reading before the table.
    p.PreprocessingStrength = kPreprocessing[std::clamp(cmbPreprocessing->currentIndex(), 0, 3)];
    p.DoAggressive = chkAggressive->isChecked();
    p.CreateSnapshots = chkUpdate->isChecked();
    p.FalseColor = chkFalseColor->isChecked();
    return p;
}

// The largest square that fits both the image and the preview's width: with a PreviewWidth of 500,
// for example, a 300 x 800 image would give 300 and a 4000 x 3000 one 500. Without an image it is
// 0.
int TfrmCameraShake::AnalysisSquareSide() const
{
    return ImageContainer ? std::min({ImageContainer->Width(), ImageContainer->Height(), PreviewWidth}) : 0;
}

// Takes the square from the top-left corner of the current preview section, so the user picks the
// analysed part by moving the preview. Returns silently when closing, busy or without usable
// pixels; otherwise the run ends in KernelDone.
void TfrmCameraShake::AnalyzeBlurKernel()
{
    if (FClosingShake || Closing() || !Idle() || ImageTooSmall() || !ImageContainer->HasPixels())
        return;
    const TRect section = Geometry().Section();
    const int n = AnalysisSquareSide();
    lblStatus->setText(QStringLiteral("Doing some hard math..."));
    // At least 1, because a progress bar with the range 0..0 shows an endless busy animation.
    pgsProgress->setRange(0, std::max(1, oi::roundHalfEven32(edtIterations->FloatValue())));
    pgsProgress->setValue(0);

    auto grey = std::make_unique<TDataContainer>(n, n, false);
    if (!grey->ok()) {
        lblStatus->setText(kIdle);
        return; // the container has shown its box
    }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The estimation works on a single plane, so the colours are reduced to BT.601 luma
            // here. The image itself is only read.
            const TRGB96Pixel p = ImageContainer->GetPixelRGB96(section.Left + x, section.Top + y);
            grey->SetPixel(x, y, oi::bt601::luma(p.Red, p.Green, p.Blue));
        }
    FBlurKernelThread = CreateBlurKernelThread(n);
    FBlurKernelThread->SetImageData(std::move(grey));
    FBlurKernelThread->SetParameters(EstimationParameters());
    FBlurKernelThread->DoGamma = false;
    FBlurKernelThread->DoAutoLevels = false;
    // Set before Start because ShakeMessage discards messages while it is false, and Idle would
    // report the form as free for a second start.
    FBlurKernelRunning = true;
    EnableControls(false);
    FBlurKernelThread->Start();
}

std::unique_ptr<TCameraShakeThread> TfrmCameraShake::CreateBlurKernelThread(int Side)
{
    return std::make_unique<TCameraShakeThread>(Side, Side);
}

// Does nothing without a worker, so callers need not check, and done can call it twice. Pointers
// obtained from the worker end with it: whatever is still needed must be copied before.
void TfrmCameraShake::StopBlurKernelThread()
{
    if (!FBlurKernelThread)
        return;
    FBlurKernelThread->Shutdown();
    FBlurKernelThread.reset();
}

// Shows a kernel picture enlarged to the fixed square; a null pointer clears the display, which is
// how a failed first analysis leaves it black.
void TfrmCameraShake::ShowKernelPicture(const oi::Bitmap24Ptr &Picture)
{
    if (!Picture) {
        imgBlurKernel->setPixmap(QPixmap());
        return;
    }
    QImage img;
    {
        // The lock covers the conversion only, so the worker is not held up while the picture is
        // scaled.
        auto lock = Picture->lock();
        img = Picture->toImage();
    }
    // Fast scaling repeats pixels, so kernel elements stay visible as sharp blocks. The aspect
    // ratio is ignored: in a 200-pixel square a kernel of 20 x 40 shows elements 10 wide and 5
    // high.
    imgBlurKernel->setPixmap(QPixmap::fromImage(
        img.scaled(KernelPictureSize, KernelPictureSize, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

// Messages are queued and can arrive after the worker was stopped or while the form closes. The
// guard drops them, and with it the branches below may use FBlurKernelThread without a check.
void TfrmCameraShake::ShakeMessage(const oi::OIMessageEvent &m)
{
    if (FClosingShake || Closing() || !FBlurKernelThread || !FBlurKernelRunning)
        return;
    switch (m.msg) {
    case oi::WM_SHAKE_PROGRESS:
        pgsProgress->setValue(static_cast<int>(std::clamp<intptr_t>(m.wParam, 0, pgsProgress->maximum())));
        break;
    case oi::WM_SHAKE_STAGE:
        // The worker counts the level it finished plus one: never beyond the
        // number of levels on screen.
        lblStatus->setText(QStringLiteral("Doing stage ") + QString::number(std::min(m.wParam, m.lParam)) +
                           QStringLiteral(" of ") + QString::number(m.lParam));
        // The bar counts within one level, so it starts again at each new one.
        pgsProgress->setValue(0);
        break;
    case oi::WM_SHAKE_SNAPSHOT:
        // The pointer keeps this level's picture alive while it is drawn; the
        // worker makes a new one for the next level.
        ShowKernelPicture(FBlurKernelThread->SnapshotBitmap());
        break;
    case oi::WM_SHAKE_KERNEL_DONE:
        KernelDone(m.lParam);
        break;
    default:
        break;
    }
}

// Ends an estimation. The kernel and its picture belong to the worker, so they are copied before
// StopBlurKernelThread frees it. FBlurKernelRunning is cleared first, since StartDeconvolution and
// Idle both refuse while it is set.
void TfrmCameraShake::KernelDone(intptr_t LParam)
{
    FBlurKernelRunning = false;
    bool ok = false;
    if (LParam != -1) {
        const TFFTDataContainer *k = FBlurKernelThread->BlurKernel();
        oi::Bitmap24Ptr picture = FBlurKernelThread->BlurKernelBitmap();
        if (k && k->ok() && picture) {
            auto copy = std::make_unique<TFFTDataContainer>(k->Width(), k->Height(), false);
            if (copy->ok()) {
                std::memcpy(copy->ImageDataPtr(), k->ImageDataPtr(), static_cast<size_t>(k->ElementCount()) * 4);
                FBlurKernel = std::move(copy);
                FBlurKernelBitmap = picture->clone();
                ok = FBlurKernelBitmap != nullptr;
            }
        }
    }
    StopBlurKernelThread();
    pgsProgress->setValue(0);
    lblStatus->setText(kIdle);
    if (!ok) {
        // The previous kernel, its picture and its validity stay.
        ShowKernelPicture(FBlurKernelBitmap);
        EnableControls(true);
        ShowErrorBox(QStringLiteral("The blur kernel analysis failed. See the log for details."));
        return;
    }
    ShowKernelPicture(FBlurKernelBitmap);
    // Must precede StartDeconvolution, which returns at once without a valid kernel. A successful
    // analysis thus leads straight to a preview.
    FValidBlurKernel = true;
    EnableControls(true);
    StartDeconvolution(true);
}

// ---------------------------------------------------------------- deconvolution

TNonBlindParameters TfrmCameraShake::DeconvolutionParameters(bool Preview) const
{
    // Fills the fields of both methods and lets DeconvolutionType decide which are read. The same
    // list position means different things: sharpness item 2 is the exponent 0.9 for the faster
    // method, but the weight 0.05 for the robust one, whose theta then starts at 20.
    TNonBlindParameters p;
    const bool robust = cmbDeconvolutionMethod->currentIndex() == METHOD_HIGHER_QUALITY;
    const int sharpness = std::clamp(cmbSharpness->currentIndex(), 0, 3);
    const int noise = std::clamp(cmbDeconvolutionType->currentIndex(), 0, 2);
    p.DeconvolutionType = robust ? TDeconvolutionType::DECON_ROBUST : TDeconvolutionType::DECON_HYPER_LAPLACIAN;
    p.Sharpness = robust ? kSharpQuality[sharpness] : kSharpFaster[sharpness];
    p.Iterations = kIterations[noise];
    p.RobustIterator = kRobustIterator[noise];
    // Reversed because a large data weight keeps the result close to the observed image: more
    // smoothing must mean a smaller number. The 101 keeps the weight above 0 at the end of the
    // scale, where 100 gives 20.
    p.Smoothing = static_cast<float>((101.0 - edtSmoothing->FloatValue()) * 20.0);
    p.Weight = 20.0f;
    p.Denoise = false;
    p.SuppressHalos = false;
    p.RemoveArtifacts = chkRemoveArtifacts->isChecked();
    p.Preview = Preview;
    p.PreviewBitmapWidth = PreviewWidth;
    p.PreviewBitmapHeight = PreviewHeight;
    return p;
}

// The controls go off before the run starts. If no run came about, for instance because
// CreateWorker had no memory for the kernel, they return here; otherwise event gives them back
// when the run ends.
void TfrmCameraShake::StartDeconvolution(bool Preview)
{
    if (!FValidBlurKernel || FClosingShake || Closing() || FBlurKernelRunning)
        return;
    EnableControls(false);
    StartRun(Preview ? TRunKind::Preview : TRunKind::Full);
    if (!Running())
        EnableControls(true);
}

int TfrmCameraShake::ProgressMaximum(TRunKind) const
{
    // One step per colour channel, as WM_NB_DECONV_STAGE counts 1 to 3.
    return 3;
}

std::unique_ptr<oi::WorkerThread> TfrmCameraShake::CreateWorker(TRunKind Kind, TFImage &Source,
                                                                const TRect &Area)
{
    // The kernel exists only inside this open dialog, so a batch run has none to work with.
    if (Kind == TRunKind::Batch || !FBlurKernel)
        return nullptr;
    lblStatus->setText(QStringLiteral("Doing deconvolution..."));
    const bool preview = Kind == TRunKind::Preview;
    // The worker takes ownership of its kernel and is freed after the run, so it gets a copy.
    // FBlurKernel stays for the next preview, the full run, saving and recolouring.
    auto kernel = std::make_unique<TFFTDataContainer>(FBlurKernel->Width(), FBlurKernel->Height(), true);
    if (!kernel->ok())
        return nullptr;
    std::memcpy(kernel->ImageDataPtr(), FBlurKernel->ImageDataPtr(),
                static_cast<size_t>(FBlurKernel->ElementCount()) * sizeof(float));
    return CreateNonBlindWorker(preview, Source, Area, std::move(kernel), DeconvolutionParameters(preview));
}

void TfrmCameraShake::HandleProgressMessage(const oi::OIMessageEvent &Message)
{
    if (Message.msg != oi::WM_NB_DECONV_STAGE)
        return;
    // No space before the slash in this dialog.
    lblStatus->setText(QStringLiteral("Doing stage: ") + QString::number(StepProgress()) + QStringLiteral("/ 3"));
}

oi::Bitmap24Ptr TfrmCameraShake::TakePreviewBitmap(oi::WorkerThread &Worker)
{
    return NonBlindPreviewResult(Worker);
}

bool TfrmCameraShake::CopyResultToImage(oi::WorkerThread &Worker, TFImage &Dest)
{
    return CopyNonBlindResult(Worker, Dest);
}

// Estimation messages are handled here and do not reach the base class; everything else does,
// including the deconvolution messages.
bool TfrmCameraShake::event(QEvent *e)
{
    if (e->type() == oi::OIMessageEvent::eventType()) {
        const auto &m = static_cast<const oi::OIMessageEvent &>(*e);
        if (m.msg == oi::WM_SHAKE_PROGRESS || m.msg == oi::WM_SHAKE_STAGE || m.msg == oi::WM_SHAKE_SNAPSHOT ||
            m.msg == oi::WM_SHAKE_KERNEL_DONE) {
            ShakeMessage(m);
            return true;
        }
    }
    // Taken before the base class sees the event, because its handling may end the run. Only the
    // change from running to not running restores the controls, so it happens once per run, also
    // after a failure.
    const bool wasRunning = Running();
    const bool handled = TSectionPreviewFrame::event(e);
    // A deconvolution that ended gives the controls back and the idle text.
    if (e->type() == oi::OIMessageEvent::eventType() && wasRunning && !Running() && !Closing() && !FClosingShake) {
        EnableControls(true);
        lblStatus->setText(kIdle);
    }
    return handled;
}

// Closes the form in a fixed order: block new work, stop the estimation, let the base class
// finish, and only then release the kernel and its picture. A second call, possible through
// processEvents below, returns at the first test.
void TfrmCameraShake::done(int r)
{
    if (FClosingShake)
        return;
    FClosingShake = true;
    if (FBlurKernelRunning) {
        lblStatus->setText(QStringLiteral("Stopping..."));
        // Lets the status text appear before the worker is stopped, which may take a moment.
        QApplication::processEvents();
        StopBlurKernelThread();
        FBlurKernelRunning = false;
        // An interrupted analysis has produced no result to accept, so the dialog reports a cancel
        // whatever was asked for.
        r = QDialog::Rejected;
    }
    StopBlurKernelThread();
    TSectionPreviewFrame::done(r);
    FBlurKernel.reset();
    FBlurKernelBitmap.reset();
    imgBlurKernel->setPixmap(QPixmap());
}

// ---------------------------------------------------------------- kernel files

void TfrmCameraShake::DrawBlurKernel()
{
    if (!FBlurKernel)
        return;
    // Redraws from the kernel values, not from the old picture, since a false-colour bitmap cannot
    // simply be turned back into grey.
    FBlurKernelBitmap = KernelToBitmap(FBlurKernel->ImageDataPtr(), FBlurKernel->Width(), FBlurKernel->Height(),
                                       chkFalseColor->isChecked());
    ShowKernelPicture(FBlurKernelBitmap);
}

// Common end of loading and pasting. Both checks and the allocation come before FBlurKernel is
// replaced, so a refused picture leaves the previous kernel in use. Unlike KernelDone it starts no
// preview; it just makes the buttons available.
bool TfrmCameraShake::TakeKernel(const QImage &Picture)
{
    using namespace oi::blurkernel;
    TShakeKernel k;
    if (!KernelFromImage(Picture, k)) {
        ShowErrorBox(blackKernelText());
        return false;
    }
    const int W = ImageContainer ? ImageContainer->Width() : 0, H = ImageContainer ? ImageContainer->Height() : 0;
    // The limit depends on the image: the solver needs a kernel that fits its padded plane, and
    // the error text names the largest width and height for this image.
    if (!KernelFitsImage(k.Width, k.Height, W, H)) {
        ShowErrorBox(kernelTooLargeText(MaxKernelSide(W), MaxKernelSide(H)));
        return false;
    }
    trkSize->setValue(k.Width); // the track limits it; its edit follows
    auto kernel = std::make_unique<TFFTDataContainer>(k.Width, k.Height, false);
    if (!kernel->ok())
        return false;
    std::memcpy(kernel->ImageDataPtr(), k.Values.data(), k.Values.size() * sizeof(float));
    FBlurKernel = std::move(kernel);
    DrawBlurKernel();
    FValidBlurKernel = true;
    EnableControls(true);
    return true;
}

// A failed load clears FValidBlurKernel, so StartDeconvolution and saving refuse until an
// analysis, a load or a paste succeeds. The earlier kernel values and their picture stay in
// memory.
void TfrmCameraShake::LoadBlurKernelFromFile(const QString &FileName)
{
    if (!Idle())
        return;
    QString error;
    const QImage picture = oi::blurkernel::ReadKernelFile(FileName, error);
    // The error text is the failure signal; the picture is used only when it is empty.
    if (!error.isEmpty()) {
        FValidBlurKernel = false;
        ShowErrorBox(error);
        return;
    }
    if (!TakeKernel(picture))
        FValidBlurKernel = false;
}

void TfrmCameraShake::SaveBlurKernelToFile(const QString &FileName)
{
    if (!FValidBlurKernel || !FBlurKernel)
        return;
    QString reason;
    if (!oi::blurkernel::SaveKernelFile(FileName, FBlurKernel->ImageDataPtr(), FBlurKernel->Width(),
                                        FBlurKernel->Height(), &reason))
        LogError(QStringLiteral("ERROR: Could not save the blur kernel to ") + FileName + QStringLiteral(": ")
                     + reason,
                 false);
}

// Copies the grey form even when false colour is on, because PasteBlurKernel and other programs
// read the kernel from brightness. Setting the clipboard also triggers UpdatePasteButton.
void TfrmCameraShake::CopyBlurKernel()
{
    if (!FBlurKernel)
        return;
    QApplication::clipboard()->setImage(
        oi::blurkernel::KernelToGreyImage(FBlurKernel->ImageDataPtr(), FBlurKernel->Width(), FBlurKernel->Height()));
}

void TfrmCameraShake::PasteBlurKernel()
{
    // Asked again although the button is disabled during a run, so the rule holds for a direct
    // call too.
    if (!Idle())
        return;
    const QMimeData *m = QApplication::clipboard()->mimeData();
    if (!m || !m->hasImage())
        return;
    const QImage picture = QApplication::clipboard()->image();
    // The clipboard can announce an image and still deliver none, for example when its data cannot
    // be decoded.
    if (picture.isNull())
        return;
    // The size is checked before TakeKernel converts the picture, so an ordinary large screenshot
    // is turned down without that work.
    const QString error = oi::blurkernel::CheckClipboardSize(picture.width(), picture.height());
    if (!error.isEmpty()) {
        ShowErrorBox(error);
        return;
    }
    TakeKernel(picture); // a refused paste changes nothing
}
