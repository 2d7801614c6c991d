/*
 * Builds the controls of a deblurring tool, turns their state into worker parameters and brings
 * the worker's picture or result back. The edits hold the exact numbers and the tracks follow
 * them; a track that moves writes its value back into its edit. With the Wiener method and auto
 * update on, changes lead to a preview, requested under one of two rules that differ in how they
 * treat a running job or a held mouse button. Runs pass through StartDeconvolution, and
 * CreateWorker copies image data and parameters into a worker, so the controls are not consulted
 * again for that run.
 */
#include "tools/deconvolution/DeconvolutionForm.h"

#include "core/DataContainerRGB.h"
#include "core/PSF.h"
#include "core/PSFDataContainer.h"
#include "core/Utilities.h"
#include "platform/Rounding.h"
#include "tools/common/ToolControls.h"
#include "tools/deconvolution/KernelControls.h"
#include "widgets/NumEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

using namespace oi::tooldlg;

namespace {

// A free function because its result goes to the base class constructor, at a time when no member
// of the form exists yet. The two progress messages listed here are the ones HandleProgressMessage
// tells apart.
TSectionPreviewFrame::TFrameOptions deblurOptions()
{
    TSectionPreviewFrame::TFrameOptions o;
    o.PreviewDoneMessage = oi::WM_DECONV_PREVIEW_DONE;
    o.DoneMessage = oi::WM_DECONV_DONE;
    o.ProgressMessages = {oi::WM_DECONV_STAGE, oi::WM_DECONV_ITERATION};
    o.HasPresets = true;
    o.HasBatch = true;
    o.DisablePreviewButtonDuringRun = true;
    o.DisableViewsDuringRun = true;
    o.PresetNameCaseInsensitive = true;
    o.BatchIdleText = QStringLiteral("Batch Processing: Idle");
    o.FailureText = QStringLiteral("Deconvolution failed. See the log for details.");
    return o;
}

} // namespace

// The controls are built after the base constructor has finished, as CreateToolControls puts them
// into ToolArea and later moves grpPresets, neither of which is created here.
TfrmDeconvolution::TfrmDeconvolution(QWidget *AOwner) : TKernelListFrame(AOwner, deblurOptions())
{
    setObjectName(QStringLiteral("frmDeconvolution"));
    setWindowTitle(QStringLiteral("Deconvolution - Deblurring"));
    CreateToolControls();
}

TfrmDeconvolution::~TfrmDeconvolution() = default;

void TfrmDeconvolution::CreateToolControls()
{
    auto *area = new QVBoxLayout(ToolArea);
    area->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(ToolArea);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    area->addWidget(PageControl1);

    // ---- "Adjustments"
    auto *adjust = new QWidget;
    adjust->setObjectName(QStringLiteral("tabAdjustments"));
    auto *col = new QVBoxLayout(adjust);
    col->setContentsMargins(4, 4, 4, 4);

    // The order of the names is a contract: a button's position is the index that MethodIndex()
    // and KernelIndex() are compared with, that selects from the tables in ParametersFromControls
    // and DrawPSFPreview, and that is saved in settings and presets. A new entry must therefore be
    // added at the same position in all of them.
    CreateMethodAndKernelLists(adjust, col,
                               {QStringLiteral("Wiener"), QStringLiteral("Constrained Least-Squares"),
                                QStringLiteral("Lucy Richardson"), QStringLiteral("Total Variation")},
                               METHOD_WIENER,
                               {QStringLiteral("Gaussian"), QStringLiteral("Out of Focus"), QStringLiteral("Motion Blur")},
                               KERNEL_GAUSSIAN);
    QGridLayout *grid = CreateSettingsGroup(adjust, QStringLiteral("Settings"));
    // Each row gives the track its range and start value, then the edit its own. For the kernel
    // size the two scales differ: the track starts at 1000 where the edit starts at 1, and
    // kernelSizeFromTrack and trackFromKernelSize convert between them. The other three rows use
    // the same units on both sides.
    addSettingRows(
        grid, grpDeconvolutionSettings,
        {{lblIterations, trkIterations, edtIterations, "Iterations", "Iterations", 1, 1000, 50, 10, 1, 1000, 1, 10},
         {lblPSFWidth, trkPSFCurveWidth, edtPSFCurveWidth, "PSFCurveWidth", "Blur kernel size", 10, 2600, 130, 1000,
          0.01, 40, 0.1, 1, "lblPSFWidth"},
         {lblPSFAngle, trkPSFAngle, edtPSFAngle, "PSFAngle", "Motion blur angle", 0, 180, 9, 0, 0, 180, 1, 0},
         {lblWienerSmoothing, trkWienerSmoothing, edtWienerSmoothing, "WienerSmoothing", "Smoothing", 1, 110, 5, 70,
          1, 110, 0.1, 70}});
    col->addWidget(grpDeconvolutionSettings);
    col->addStretch();
    // Matches the Gaussian kernel selected at the start; UpdateMethodControlStates enables the
    // angle once the motion kernel is chosen.
    setEnabledAll({lblPSFAngle, trkPSFAngle, edtPSFAngle}, false);
    PageControl1->addTab(adjust, QStringLiteral("Adjustments"));

    // ---- "Settings"
    auto *settings = new QWidget;
    settings->setObjectName(QStringLiteral("tabSettings"));
    auto *scol = new QVBoxLayout(settings);
    scol->setContentsMargins(4, 4, 4, 4);
    grpPresets->setParent(settings);
    scol->addWidget(grpPresets);
    grpOtherSettings = new QGroupBox(QStringLiteral("Other Settings"), settings);
    grpOtherSettings->setObjectName(QStringLiteral("grpOtherSettings"));
    auto *other = new QVBoxLayout(grpOtherSettings);
    chkWienerAutoUpdate = new QCheckBox(QStringLiteral("Auto update Wiener deconvolution"), grpOtherSettings);
    chkWienerAutoUpdate->setObjectName(QStringLiteral("chkWienerAutoUpdate"));
    chkWienerAutoUpdate->setChecked(true);
    chkDering = new QCheckBox(QStringLiteral("Dering image boundaries"), grpOtherSettings);
    chkDering->setObjectName(QStringLiteral("chkDering"));
    chkDering->setChecked(true);
    other->addWidget(chkWienerAutoUpdate);
    other->addWidget(chkDering);
    scol->addWidget(grpOtherSettings);
    scol->addStretch();
    PageControl1->addTab(settings, QStringLiteral("Settings"));

    // ---- pairs and handlers
    connect(trkIterations, &QSlider::valueChanged, this, &TfrmDeconvolution::trkIterationsChange);
    connect(trkPSFCurveWidth, &QSlider::valueChanged, this, &TfrmDeconvolution::trkPSFCurveWidthChange);
    connect(trkPSFAngle, &QSlider::valueChanged, this, &TfrmDeconvolution::trkPSFAngleChange);
    connect(trkWienerSmoothing, &QSlider::valueChanged, this, &TfrmDeconvolution::trkWienerSmoothingChange);
    // Edit and track update each other without looping, because a slider signals only a real
    // change. Typing 10.4 with the track at 50 moves it to 10, and the handler writes 10 back into
    // the edit. With the track already at 10 nothing is signalled and the edit keeps 10.4.
    connect(edtIterations, &TNumEdit::OnUpdated, this,
            [this] { trkIterations->setValue(oi::roundHalfEven32(edtIterations->FloatValue())); });
    // The size goes through trackFromKernelSize instead of plain rounding, as sizes below 1 would
    // otherwise all fall on a few track positions.
    connect(edtPSFCurveWidth, &TNumEdit::OnUpdated, this,
            [this] { trkPSFCurveWidth->setValue(trackFromKernelSize(edtPSFCurveWidth->FloatValue())); });
    connect(edtPSFAngle, &TNumEdit::OnUpdated, this,
            [this] { trkPSFAngle->setValue(oi::roundHalfEven32(edtPSFAngle->FloatValue())); });
    connect(edtWienerSmoothing, &TNumEdit::OnUpdated, this,
            [this] { trkWienerSmoothing->setValue(oi::roundHalfEven32(edtWienerSmoothing->FloatValue())); });
    // Bound to clicked, not toggled: setChecked from a preset then runs nothing, and
    // SetControlsFromPreset can set both boxes before it asks for a preview.
    connect(chkDering, &QCheckBox::clicked, this, [this] {
        SettingChanged();
        AutoUpdateRuleB();
    });
    // Switching the box on requests a preview at once. Switching it off requests none, since
    // WienerAutoUpdate() already reads the new state.
    connect(chkWienerAutoUpdate, &QCheckBox::clicked, this, [this] {
        SettingChanged();
        AutoUpdateRuleB();
    });
}

// ---------------------------------------------------------------- handlers

void TfrmDeconvolution::trkIterationsChange()
{
    edtIterations->setFloatValue(trkIterations->value());
    SettingChanged();
}

// The edit must be written first: DrawPSFPreview and ParametersFromControls both read the size
// from the edit, not from the track, and would otherwise work with the previous value.
void TfrmDeconvolution::trkPSFCurveWidthChange()
{
    edtPSFCurveWidth->setFloatValue(kernelSizeFromTrack(trkPSFCurveWidth->value()));
    DrawPSFPreview();
    AutoUpdateRuleA();
    SettingChanged();
}

void TfrmDeconvolution::trkPSFAngleChange()
{
    edtPSFAngle->setFloatValue(trkPSFAngle->value());
    DrawPSFPreview();
    AutoUpdateRuleA();
    SettingChanged();
}

void TfrmDeconvolution::trkWienerSmoothingChange()
{
    edtWienerSmoothing->setFloatValue(trkWienerSmoothing->value());
    AutoUpdateRuleA();
    SettingChanged();
}

// UpdateMethodControls also enables or disables the angle controls for the new kernel, and
// requests the preview when auto update applies.
void TfrmDeconvolution::grpPSFTypeClick()
{
    DrawPSFPreview();
    UpdateMethodControls();
    SettingChanged();
}

void TfrmDeconvolution::grpDeconvolutionMethodClick()
{
    UpdateSectionBitmaps();
    UpdateMethodControls();
    SettingChanged();
}

// The method is tested as well as the box, because the box keeps its check mark while another
// method has it disabled.
bool TfrmDeconvolution::WienerAutoUpdate() const
{
    return MethodIndex() == METHOD_WIENER && chkWienerAutoUpdate->isChecked();
}

void TfrmDeconvolution::AutoUpdateRuleA()
{
    // A change made while a run is active is not remembered.
    if (!isVisible() || Closing())
        return;
    // A drag changes the value many times, so nothing starts while the left button is down;
    // AutoPreviewAfterDrag makes up for it with rule B.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        return;
    if (!Running() && WienerAutoUpdate())
        StartDeconvolution(true);
}

// Unlike rule A this tests neither Running() nor the mouse button, so a request made during a run
// still reaches StartDeconvolution. It suits single, deliberate changes such as a click or the end
// of a drag.
void TfrmDeconvolution::AutoUpdateRuleB()
{
    // Queued when a run is active.
    if (isVisible() && !Closing() && WienerAutoUpdate())
        StartDeconvolution(true);
}

void TfrmDeconvolution::AutoPreviewAfterDrag()
{
    AutoUpdateRuleB();
}

// Wiener uses smoothing, dering and auto update; constrained least-squares uses smoothing and
// dering; Lucy Richardson uses iterations only; total variation uses iterations and smoothing. The
// angle depends on the kernel alone. This method only switches controls and starts no run, which
// ControlsEnabled relies on.
void TfrmDeconvolution::UpdateMethodControlStates()
{
    const int m = MethodIndex();
    const bool iterations = m == METHOD_LUCY_RICHARDSON || m == METHOD_TOTAL_VARIATION;
    const bool smoothing = m != METHOD_LUCY_RICHARDSON;
    setEnabledAll({lblIterations, trkIterations, edtIterations}, iterations);
    chkWienerAutoUpdate->setEnabled(m == METHOD_WIENER);
    setEnabledAll({lblWienerSmoothing, trkWienerSmoothing, edtWienerSmoothing}, smoothing);
    chkDering->setEnabled(m == METHOD_WIENER || m == METHOD_CLS);
    const bool motion = KernelIndex() == KERNEL_MOTION;
    setEnabledAll({lblPSFAngle, trkPSFAngle, edtPSFAngle}, motion);
}

void TfrmDeconvolution::UpdateMethodControls()
{
    UpdateMethodControlStates();
    if (isVisible() && !Closing() && WienerAutoUpdate())
        StartDeconvolution(true);
}

// Calls UpdateMethodControlStates and not UpdateMethodControls: the latter can start a preview, so
// merely enabling the controls again would set off another run.
void TfrmDeconvolution::ControlsEnabled(bool Enabled)
{
    // The groups were switched wholesale; the controls that depend on the
    // method and the kernel get their own state back.
    if (Enabled)
        UpdateMethodControlStates();
}

// The clamp keeps the table access in range even for an index of -1, which then shows the Gaussian
// kernel.
void TfrmDeconvolution::DrawPSFPreview()
{
    static const TPSFType kKernels[] = {PSF_GAUSSIAN, PSF_OUTOFFOCUS, PSF_MOTION};
    showPicture(imgPSF, kernelPreview(kKernels[std::clamp(KernelIndex(), 0, 2)], edtPSFCurveWidth->FloatValue(),
                                      edtPSFAngle->FloatValue()));
}

// ---------------------------------------------------------------- runs

TDeconvolutionParameters TfrmDeconvolution::ParametersFromControls(bool Preview) const
{
    static const TDeconvolutionType kMethods[] = {Weiner, CLS, Lucy_Richardson, TVP};
    static const TPSFType kKernels[] = {PSF_GAUSSIAN, PSF_OUTOFFOCUS, PSF_MOTION};
    TDeconvolutionParameters p;
    p.DeconvolutionType = kMethods[std::clamp(MethodIndex(), 0, 3)];
    p.Iterations = oi::roundHalfEven32(edtIterations->FloatValue());
    p.PSFType = kKernels[std::clamp(KernelIndex(), 0, 2)];
    p.PSFCurveWidth = static_cast<float>(edtPSFCurveWidth->FloatValue());
    // A motion kernel is five times as wide for the worker as the edit says: size 2 is passed as
    // 10. Settings and presets store the edit's own number, so the factor must stay here and not
    // be applied when saving or loading.
    if (KernelIndex() == KERNEL_MOTION)
        p.PSFCurveWidth *= 5.0f;
    p.PSFAngle = static_cast<float>(edtPSFAngle->FloatValue());
    // Taken from the track, so the worker gets a whole number from 1 to 110.
    p.WienerK = static_cast<float>(trkWienerSmoothing->value());
    // A disabled box still passes its state on.
    p.DoDeRinging = chkDering->isChecked();
    p.Preview = Preview;
    return p;
}

void TfrmDeconvolution::StartDeconvolution(bool Preview)
{
    StartRun(Preview ? TRunKind::Preview : TRunKind::Full);
}

// The kernel picture comes first and the control states next. UpdateMethodControls starts a
// preview here only if the form is already visible.
void TfrmDeconvolution::InitialiseTool()
{
    DrawPSFPreview();
    UpdateMethodControls();
    LoadPresetList();
}

// The bar counts iterations for every kind of run; stage messages are scaled to this same maximum
// in HandleProgressMessage.
int TfrmDeconvolution::ProgressMaximum(TRunKind) const
{
    return oi::roundHalfEven32(edtIterations->FloatValue());
}

std::unique_ptr<TDeconvolutionThread> TfrmDeconvolution::MakeWorker(int Width, int Height)
{
    return std::make_unique<TDeconvolutionThread>(Width, Height);
}

// Returns null when no worker could be made or the image could not be copied; the worker is then
// freed on return. A preview gets a container of the view size and a full run one of the image's
// size.
std::unique_ptr<oi::WorkerThread> TfrmDeconvolution::CreateWorker(TRunKind Kind, TFImage &Source,
                                                                  const TRect &Area)
{
    const bool preview = Kind == TRunKind::Preview;
    const int w = preview ? TSectionGeometry::kViewSize : Source.Width();
    const int h = preview ? TSectionGeometry::kViewSize : Source.Height();
    std::unique_ptr<TDeconvolutionThread> worker = MakeWorker(w, h);
    if (!worker)
        return nullptr;
    TDataContainerRGB *data = worker->Data();
    // A worker without its container still runs, and reports the failure.
    if (data && data->ok()) {
        // The copy takes inclusive corners while Area's right and bottom lie just outside, hence
        // the - 1: an area from 100 to 400 copies columns 100 to 399.
        const int rc = preview ? data->CopyAreaFromImage(Source, Area.Left, Area.Top, Area.Right - 1, Area.Bottom - 1)
                               : data->CopyFromImage(Source);
        if (rc != 0)
            return nullptr;
    }
    worker->SetParameters(ParametersFromControls(preview));
    return worker;
}

void TfrmDeconvolution::HandleProgressMessage(const oi::OIMessageEvent &Message)
{
    if (Message.msg == oi::WM_DECONV_STAGE) {
        // wParam carries the number of stages and lParam the current one.
        const intptr_t stages = Message.wParam;
        const intptr_t stage = Message.lParam;
        lblStatus->setText(QStringLiteral("Doing stage ") + QString::number(stage) + QStringLiteral(" / ") +
                           QString::number(stages));
        // Stages are spread over the iteration maximum. With a maximum of 10 and 4 stages, stage 1
        // gives 2.5, rounded to the even 2, stage 3 gives 7.5, rounded to 8, and stage 4 fills the
        // bar. The test for stages above 0 prevents a division by zero, and a preview leaves the
        // bar alone here.
        if (RunKind() != TRunKind::Preview && stages > 0)
            pgsProgress->setValue(
                std::clamp(oi::roundHalfEven32(double(pgsProgress->maximum()) * stage / stages), 0,
                           pgsProgress->maximum()));
    } else if (Message.msg == oi::WM_DECONV_ITERATION) {
        const int position = StepProgress();
        lblStatus->setText(QStringLiteral("Doing iteration: ") + QString::number(position) + QStringLiteral("/") +
                           QString::number(pgsProgress->maximum()));
    }
}

// The cast is unchecked and relies on CreateWorker handing out TDeconvolutionThread objects only;
// CopyResultToImage depends on the same.
oi::Bitmap24Ptr TfrmDeconvolution::TakePreviewBitmap(oi::WorkerThread &Worker)
{
    return static_cast<TDeconvolutionThread &>(Worker).PreviewBitmap();
}

// Dest is left untouched unless the worker has a usable container, has not failed and matches Dest
// in size. The size test also guards against an image that changed its dimensions since the worker
// was filled.
bool TfrmDeconvolution::CopyResultToImage(oi::WorkerThread &Worker, TFImage &Dest)
{
    auto &w = static_cast<TDeconvolutionThread &>(Worker);
    TDataContainerRGB *data = w.Data();
    if (!data || !data->ok() || w.Failed() || data->Width() != Dest.Width() || data->Height() != Dest.Height())
        return false;
    return data->CopyAreaToImage(Dest, 0, 0, Dest.Width() - 1, Dest.Height() - 1) == 0;
}

// PageControl1 is included so that the second tab, with the presets and the two check boxes, is
// switched along with the groups.
QList<QWidget *> TfrmDeconvolution::ToolControlGroups() const
{
    return {grpDeconvolutionMethod, grpPSFType, grpDeconvolutionSettings, PageControl1};
}

// ---------------------------------------------------------------- settings and presets

void TfrmDeconvolution::SaveSettings()
{
    SaveRegistrySettings();
}

// Stores the method and kernel as button indices and the size without the motion factor.
// Smoothing, auto update and dering are not written here; presets do hold them.
void TfrmDeconvolution::SaveRegistrySettings()
{
    const QString key = QStringLiteral("Deconvolution");
    WriteRegistryInteger(key, QStringLiteral("Iterations"), oi::roundHalfEven32(edtIterations->FloatValue()));
    WriteRegistryFloat(key, QStringLiteral("BlurKernelWidth"), static_cast<float>(edtPSFCurveWidth->FloatValue()));
    WriteRegistryFloat(key, QStringLiteral("BlurKernelAngle"), static_cast<float>(edtPSFAngle->FloatValue()));
    WriteRegistryInteger(key, QStringLiteral("DeconvolutionMethod"), MethodIndex());
    WriteRegistryInteger(key, QStringLiteral("BlurKernelType"), KernelIndex());
}

QString TfrmDeconvolution::PresetFolderName() const
{
    return QString::fromLatin1(kDeblurDeconvolutionFolder);
}

// These are the same values the controls start with in CreateToolControls; a change to one place
// needs the other changed too.
TDeconvolutionPreset TfrmDeconvolution::DefaultDeconvolutionPreset() const
{
    TDeconvolutionPreset p;
    p.DeconMethod = METHOD_WIENER;
    p.Iterations = 10;
    p.BlurKernel = KERNEL_GAUSSIAN;
    p.BlurKernelSize = 1.0f;
    p.BlurKernelAngle = 0.0f;
    p.Smoothing = 70.0f;
    p.AutoUpdate = true;
    p.Dering = true;
    return p;
}

// Reads the edits, so the numbers are stored as shown. An index of -1 would be stored as 255,
// which SetControlsFromPreset turns back into the default item. The last four fields have no
// control in this tool and get fixed values.
void TfrmDeconvolution::FillPreset(TDeconvolutionPreset &Preset) const
{
    Preset.DeconMethod = static_cast<uint8_t>(MethodIndex());
    Preset.Iterations = oi::roundHalfEven32(edtIterations->FloatValue());
    Preset.BlurKernel = static_cast<uint8_t>(KernelIndex());
    Preset.BlurKernelSize = static_cast<float>(edtPSFCurveWidth->FloatValue());
    Preset.BlurKernelAngle = static_cast<float>(edtPSFAngle->FloatValue());
    Preset.Smoothing = static_cast<float>(edtWienerSmoothing->FloatValue());
    Preset.AutoUpdate = chkWienerAutoUpdate->isChecked();
    Preset.Dering = chkDering->isChecked();
    Preset.DeconStrength = 0.0f;
    Preset.DampingFactor = 0.0f;
    Preset.Damping = false;
    Preset.Aggressive = false;
}

void TfrmDeconvolution::SetControlsFromPreset(const TDeconvolutionPreset &Preset)
{
    // Values out of range (a hand-edited file) give the default item, and the
    // numbers are limited as the edits limit typed values.
    const int method = Preset.DeconMethod <= METHOD_TOTAL_VARIATION ? Preset.DeconMethod : METHOD_WIENER;
    const int kernel = Preset.BlurKernel <= KERNEL_MOTION ? Preset.BlurKernel : KERNEL_GAUSSIAN;

    // Boxes and radio buttons are set before the numbers, because a moving track runs its handler,
    // and rule A in there should already see the preset's method and auto update state.
    chkWienerAutoUpdate->setChecked(Preset.AutoUpdate);
    chkDering->setChecked(Preset.Dering);
    if (QAbstractButton *b = grpDeconvolutionMethodItems->button(method))
        b->setChecked(true);
    if (QAbstractButton *b = grpPSFTypeItems->button(kernel))
        b->setChecked(true);

    // Each edit gets its value, then its track follows as a committed edit
    // would move it (running the track's handler when it moves).
    edtIterations->setFloatValue(limitToEdit(Preset.Iterations, edtIterations));
    trkIterations->setValue(oi::roundHalfEven32(edtIterations->FloatValue()));
    edtPSFCurveWidth->setFloatValue(limitToEdit(Preset.BlurKernelSize, edtPSFCurveWidth));
    trkPSFCurveWidth->setValue(trackFromKernelSize(edtPSFCurveWidth->FloatValue()));
    edtPSFAngle->setFloatValue(limitToEdit(Preset.BlurKernelAngle, edtPSFAngle));
    trkPSFAngle->setValue(oi::roundHalfEven32(edtPSFAngle->FloatValue()));
    edtWienerSmoothing->setFloatValue(limitToEdit(Preset.Smoothing, edtWienerSmoothing));
    trkWienerSmoothing->setValue(oi::roundHalfEven32(edtWienerSmoothing->FloatValue()));

    // A programmatic radio change fires no click handler: run them here.
    DrawPSFPreview();
    UpdateSectionBitmaps();
    // Comes last so that the preview it may request is based on the complete preset; one started
    // earlier by a track handler saw only part of it.
    UpdateMethodControls();
}
