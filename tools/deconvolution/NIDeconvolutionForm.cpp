/*
 * Runs the Smart Deconvolution dialog, turning its controls into parameters for one worker per
 * run. A change to a track, an edit or a list redraws the kernel picture where needed and asks for
 * a preview; edits get there by moving their track. CreateWorker then copies the section into an
 * image owned by the dialog, or hands over the full image to be changed in place. The preview
 * image must outlive the worker that writes into it, which decides the order in the destructor and
 * in event. While a preset is being written into the controls, FPreviewEnabled holds previews
 * back.
 */
#include "tools/deconvolution/NIDeconvolutionForm.h"

#include "core/PSFDataContainer.h"
#include "platform/Rounding.h"
#include "tools/common/ToolControls.h"
#include "tools/deconvolution/KernelControls.h"
#include "widgets/NumEdit.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

using namespace oi::tooldlg;

namespace {

// One stage for each colour channel, matching the stage messages 1 to 3 that the worker sends.
constexpr int kStages = 3;

TSectionPreviewFrame::TFrameOptions smartOptions()
{
    TSectionPreviewFrame::TFrameOptions o;
    o.PreviewDoneMessage = oi::WM_DECONV_PREVIEW_DONE;
    o.DoneMessage = oi::WM_DECONV_DONE;
    o.ProgressMessages = {oi::WM_DECONV_STAGE, oi::WM_DECONV_ITERATION};
    o.HasPreviewButton = false;
    o.HasPresets = true;
    o.HasBatch = true;
    o.DisableViewsDuringRun = false;
    o.PresetNameCaseInsensitive = false;
    o.BatchIdleText = QStringLiteral("Batch Processing: idle");
    o.FailureText = QStringLiteral("Smart deconvolution failed. See the log for details.");
    // The full run writes the image in place: a failed one may leave some
    // channels written, which the main window's snapshot undoes.
    o.FailedFullRunCloses = true;
    return o;
}

} // namespace

TfrmNIDeconvolution::TfrmNIDeconvolution(QWidget *AOwner) : TKernelListFrame(AOwner, smartOptions())
{
    setObjectName(QStringLiteral("frmNIDeconvolution"));
    setWindowTitle(QStringLiteral("Smart Deconvolution"));
    CreateToolControls();
}

// Members are destroyed before the base class destructor runs, so a shutdown left to the base
// would come after FPreviewData is gone.
TfrmNIDeconvolution::~TfrmNIDeconvolution()
{
    // The worker may be writing into FPreviewData: it ends before the image goes.
    if (oi::WorkerThread *w = Worker())
        w->Shutdown();
}

void TfrmNIDeconvolution::CreateToolControls()
{
    QVBoxLayout *col = ToolColumnWithPresets();
    // The captions must keep the order of the KERNEL_ items and of the table in KernelOfItem,
    // because presets and runs carry only the item's index.
    CreateMethodAndKernelLists(ToolArea, col, {QStringLiteral("Weighted Derivative")}, 0,
                               {QStringLiteral("Gaussian"), QStringLiteral("Exponential"), QStringLiteral("Lorentzian"),
                                QStringLiteral("Cauchy"), QStringLiteral("Out of Focus"), QStringLiteral("Motion Blur")},
                               KERNEL_GAUSSIAN);
    QGridLayout *grid = CreateSettingsGroup(ToolArea, QStringLiteral("Deconvolution Settings"));
    // The size track runs from 10 to 2600, about 0.1023 to 39.81, while its edit takes 0.01 to 40.
    // An edit can therefore hold a size that no track position gives.
    addSettingRows(grid, grpDeconvolutionSettings,
                   {{lblPSFWidth, trkPSFCurveWidth, edtPSFCurveWidth, "PSFCurveWidth", "Blur kernel size", 10, 2600,
                     130, 1000, 0.01, 40, 0.1, 1, "lblPSFWidth"},
                    {lblPSFAngle, trkPSFAngle, edtPSFAngle, "PSFAngle", "Motion blur angle", 0, 180, 9, 0, 0, 180, 1, 0},
                    {lblStrength, trkStrength, edtStrength, "Strength", "Strength", 1, 100, 5, 10, 1, 100, 0.1, 10}});
    setEnabledAll({lblPSFAngle, trkPSFAngle, edtPSFAngle}, false);
    col->addWidget(grpDeconvolutionSettings);
    col->addStretch();

    connect(trkPSFCurveWidth, &QSlider::valueChanged, this, &TfrmNIDeconvolution::trkPSFCurveWidthChange);
    connect(trkPSFAngle, &QSlider::valueChanged, this, &TfrmNIDeconvolution::trkPSFAngleChange);
    connect(trkStrength, &QSlider::valueChanged, this, &TfrmNIDeconvolution::trkStrengthChange);
    for (QSlider *t : {trkPSFCurveWidth, trkPSFAngle, trkStrength})
        connect(t, &QSlider::sliderReleased, this, &TfrmNIDeconvolution::TrackReleased);
    // An edit starts no preview itself: it moves its track, whose valueChanged handler does the
    // rest. Size 1 moves the track to 1000.
    connect(edtPSFCurveWidth, &TNumEdit::OnUpdated, this,
            [this] { FollowEdit(trkPSFCurveWidth, trackFromKernelSize(edtPSFCurveWidth->FloatValue())); });
    connect(edtPSFAngle, &TNumEdit::OnUpdated, this,
            [this] { FollowEdit(trkPSFAngle, oi::roundHalfEven32(edtPSFAngle->FloatValue())); });
    connect(edtStrength, &TNumEdit::OnUpdated, this,
            [this] { FollowEdit(trkStrength, oi::roundHalfEven32(edtStrength->FloatValue())); });
    // Choosing any preset entry, "Custom" included, and deleting a preset end
    // with a preview of the settings then in the controls. These run after
    // the frame's own handlers, which apply the values.
    connect(cmbPresets, &QComboBox::activated, this, [this](int) { StartDeconvolution(true); });
    // Whether a preset will go is decided at the press, because by the time clicked arrives here
    // the frame's handler has run and the list may have changed. The first and last entries do not
    // count: with five entries, only indexes 1 to 3 do.
    connect(btnPresetRemove, &QToolButton::pressed, this, [this] {
        const int i = cmbPresets->currentIndex();
        FRemoveActs = !cmbPresets->currentText().isEmpty() && i > 0 && i < cmbPresets->count() - 1;
    });
    connect(btnPresetRemove, &QToolButton::clicked, this, [this] {
        if (FRemoveActs)
            StartDeconvolution(true);
        FRemoveActs = false;
    });
}

TPSFType TfrmNIDeconvolution::KernelOfItem(int Index)
{
    static const TPSFType kKernels[] = {PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN,
                                        PSF_CAUCHY,   PSF_OUTOFFOCUS,  PSF_MOTION};
    // The clamp keeps the lookup inside the table: -1 gives Gaussian and 9 gives motion blur.
    return kKernels[std::clamp(Index, 0, 5)];
}

int TfrmNIDeconvolution::WeightOfStrength(int Position)
{
    // Whole-number division puts five neighbouring positions on one weight: 6 to 10 all give 19,
    // and 96 to 100 all give 1.
    return (100 - Position) / 5 + 1;
}

// ---------------------------------------------------------------- handlers

void TfrmNIDeconvolution::trkPSFCurveWidthChange()
{
    // When the edit moved the track, writing back would replace the typed value with the track's:
    // 0.05 puts the track at its lower end, 10, and would come back as 0.1023.
    if (!FEditDriven)
        edtPSFCurveWidth->setFloatValue(kernelSizeFromTrack(trkPSFCurveWidth->value()));
    TrackChanged();
}

void TfrmNIDeconvolution::trkPSFAngleChange()
{
    if (!FEditDriven)
        edtPSFAngle->setFloatValue(trkPSFAngle->value());
    TrackChanged();
}

void TfrmNIDeconvolution::trkStrengthChange()
{
    if (!FEditDriven)
        edtStrength->setFloatValue(trkStrength->value());
    TrackChanged();
}

void TfrmNIDeconvolution::TrackChanged()
{
    // The picture follows every step of a drag, since it is cheap beside a run; only the preview
    // waits for the release.
    DrawKernelPreview();
    SettingChanged();
    // A drag ends in one preview, started when the thumb is let go; a change
    // during a run is dropped, not queued.
    const bool dragging = (QGuiApplication::mouseButtons() & Qt::LeftButton) || trkPSFCurveWidth->isSliderDown() ||
                          trkPSFAngle->isSliderDown() || trkStrength->isSliderDown();
    if (dragging) {
        // Hands the preview over to TrackReleased, which does nothing unless this flag is set.
        FTrackMoved = true;
        return;
    }
    if (!Running())
        StartDeconvolution(true);
}

void TfrmNIDeconvolution::TrackReleased()
{
    // A thumb pressed and let go without moving changed nothing, so it starts no run.
    if (!FTrackMoved)
        return;
    FTrackMoved = false;
    if (!Running())
        StartDeconvolution(true);
}

void TfrmNIDeconvolution::grpDeconvolutionMethodClick()
{
    UpdateAngleControls();
    // Unlike a track change, a list click is not dropped during a run: the request goes on to
    // StartRun.
    StartDeconvolution(true);
}

void TfrmNIDeconvolution::grpPSFTypeClick()
{
    DrawKernelPreview();
    StartDeconvolution(true);
    UpdateAngleControls();
    SettingChanged();
}

void TfrmNIDeconvolution::AutoPreviewAfterDrag()
{
    StartDeconvolution(true);
}

void TfrmNIDeconvolution::UpdateAngleControls()
{
    // Only the motion kernel has a direction, so the angle row is live for that item alone.
    setEnabledAll({lblPSFAngle, trkPSFAngle, edtPSFAngle}, KernelIndex() == KERNEL_MOTION);
}

void TfrmNIDeconvolution::ControlsEnabled(bool Enabled)
{
    // Enabling the tool's controls as a whole must not leave the angle row enabled for a kernel
    // without an angle, so its state is worked out again.
    if (Enabled)
        UpdateAngleControls();
}

void TfrmNIDeconvolution::DrawKernelPreview()
{
    // The size is passed as the edit shows it, because kernelPreview applies the motion factor of
    // 5 itself.
    showPicture(imgPSF, kernelPreview(KernelOfItem(KernelIndex()), edtPSFCurveWidth->FloatValue(),
                                      edtPSFAngle->FloatValue()));
}

// ---------------------------------------------------------------- runs

TNIDeconvolutionParameters TfrmNIDeconvolution::ParametersFromControls(bool Preview) const
{
    TNIDeconvolutionParameters p;
    // Item 0, the only one, is the weighted derivative.
    p.DeconvolutionType =
        MethodIndex() == 0 ? TNIDeconvolutionType::Weighted_Derivative : TNIDeconvolutionType::Derivative;
    p.PSFType = KernelOfItem(KernelIndex());
    p.PSFCurveWidth = static_cast<float>(edtPSFCurveWidth->FloatValue());
    // For motion blur the width is the line's length, five times the size shown: size 2 gives 10.
    // kernelPreview uses the same factor, so the two have to change together or the picture no
    // longer matches the run.
    if (p.PSFType == PSF_MOTION)
        p.PSFCurveWidth *= 5.0f;
    p.PSFAngle = static_cast<float>(edtPSFAngle->FloatValue());
    // The weight comes from the whole track position, not the edit: a strength of 10.4 puts the
    // track at 10 and gives weight 19.
    p.Weight = static_cast<float>(WeightOfStrength(trkStrength->value()));
    p.Preview = Preview;
    return p;
}

void TfrmNIDeconvolution::StartDeconvolution(bool Preview)
{
    // Only previews are held back here; a full run passes whatever the flag says.
    if (Preview && !FPreviewEnabled)
        return;
    if (!isVisible() || Closing())
        return;
    StartRun(Preview ? TRunKind::Preview : TRunKind::Full);
}

void TfrmNIDeconvolution::InitialiseTool()
{
    FPreviewEnabled = true;
    FTrackMoved = false;
    DrawKernelPreview();
    UpdateAngleControls();
    // The method has to be checked before the run starts. With no item checked,
    // ParametersFromControls would choose Derivative, which the worker finishes without filtering.
    checkItem(grpDeconvolutionMethodItems, 0);
    // StartRun is called directly, so the visibility test in StartDeconvolution does not apply to
    // this first preview.
    StartRun(TRunKind::Preview); // the dialog opens with a preview under way
    LoadPresetList();
}

int TfrmNIDeconvolution::ProgressMaximum(TRunKind) const
{
    return kStages;
}

std::unique_ptr<oi::WorkerThread> TfrmNIDeconvolution::CreateWorker(TRunKind Kind, TFImage &Source,
                                                                    const TRect &Area)
{
    auto worker = std::make_unique<TNIDeconvolutionThread>();
    if (Kind == TRunKind::Preview) {
        // The previous preview's worker has been stopped: its image can go.
        FPreviewData = std::make_unique<TFImage>();
        // Null tells the caller that no worker could be made; the run is then not counted in
        // FRunsStarted.
        if (!FPreviewData->NewImage(TSectionGeometry::kViewSize, TSectionGeometry::kViewSize))
            return nullptr;
        // Copies no more than the view holds, in rows of three floats per pixel: an area 700 wide
        // gives 500 pixels per row, and Left = 10 starts 30 floats in. An area smaller than the
        // view fills only the top left part. Area has to lie inside Source, as only its size is
        // limited here.
        const int w = std::min(Area.Right - Area.Left, TSectionGeometry::kViewSize);
        for (int y = Area.Top; y < Area.Bottom && y - Area.Top < TSectionGeometry::kViewSize; ++y)
            std::memcpy(FPreviewData->GetScanLine(y - Area.Top), Source.GetScanLine(y) + 3 * size_t(Area.Left),
                        3 * sizeof(float) * size_t(std::max(0, w)));
        // The worker gets a plain pointer and the dialog keeps ownership, so the image must stay
        // until the run has ended.
        worker->SetImageContainer(FPreviewData.get());
    } else {
        // In place: the dialog's image, or the batch file's image.
        worker->SetImageContainer(&Source);
    }
    worker->SetParameters(ParametersFromControls(Kind == TRunKind::Preview));
    if (Kind == TRunKind::Batch)
        lblStatus->setText(QStringLiteral("Idle")); // a batch file shows no preparation
    else
        ShowMarquee();
    ++FRunsStarted;
    return worker;
}

void TfrmNIDeconvolution::HandleProgressMessage(const oi::OIMessageEvent &Message)
{
    if (Message.msg != oi::WM_DECONV_STAGE)
        return; // iteration messages belong to the deblurring worker's methods
    // The text shows the position that StepProgress returns, not the channel carried in the
    // message. The 3 in the text has to change along with kStages.
    const int position = StepProgress();
    lblStatus->setText(QStringLiteral("Doing stage: ") + QString::number(position) + QStringLiteral("/ 3"));
}

oi::Bitmap24Ptr TfrmNIDeconvolution::TakePreviewBitmap(oi::WorkerThread &Worker)
{
    // The cast holds because CreateWorker makes no other kind of worker.
    return static_cast<TNIDeconvolutionThread &>(Worker).PreviewBitmap();
}

bool TfrmNIDeconvolution::CopyResultToImage(oi::WorkerThread &Worker, TFImage &)
{
    // The worker wrote the image in place; only its outcome is left to read.
    return static_cast<TNIDeconvolutionThread &>(Worker).LastResult() != TNIDeconvolutionResult::Failed;
}

bool TfrmNIDeconvolution::event(QEvent *e)
{
    bool previewEnded = false;
    // This is judged before the base class handles the message, because that handling ends the run
    // and may start a queued one, after which RunKind and Running describe the new state.
    if (e->type() == oi::OIMessageEvent::eventType() && Worker() && Running() && !Closing()) {
        const auto &m = static_cast<const oi::OIMessageEvent &>(*e);
        previewEnded = m.msg == oi::WM_DECONV_PREVIEW_DONE && RunKind() == TRunKind::Preview;
    }
    const bool handled = TSectionPreviewFrame::event(e);
    // The preview image goes with its run (a queued preview has made a new one).
    if (previewEnded && !Running())
        FPreviewData.reset();
    return handled;
}

QList<QWidget *> TfrmNIDeconvolution::ToolControlGroups() const
{
    return {grpDeconvolutionMethod, grpPSFType, grpDeconvolutionSettings};
}

// ---------------------------------------------------------------- presets

QString TfrmNIDeconvolution::PresetFolderName() const
{
    return QString::fromLatin1(kSmartDeconvolutionFolder);
}

TDeconvolutionPreset TfrmNIDeconvolution::DefaultDeconvolutionPreset() const
{
    TDeconvolutionPreset p;
    // These values put the size track at 1000 and the strength track at 10, which is weight 19.
    p.DeconMethod = 0;
    p.BlurKernel = KERNEL_GAUSSIAN;
    p.BlurKernelSize = 1.0f;
    p.BlurKernelAngle = 0.0f;
    p.DeconStrength = 10.0f;
    return p;
}

void TfrmNIDeconvolution::FillPreset(TDeconvolutionPreset &Preset) const
{
    Preset.DeconMethod = static_cast<uint8_t>(MethodIndex());
    Preset.BlurKernel = static_cast<uint8_t>(KernelIndex());
    Preset.BlurKernelSize = static_cast<float>(edtPSFCurveWidth->FloatValue());
    Preset.BlurKernelAngle = static_cast<float>(edtPSFAngle->FloatValue());
    Preset.DeconStrength = static_cast<float>(edtStrength->FloatValue());
    // The tool has no controls for the values from here on, so they get fixed ones and a saved
    // file does not depend on what Preset held before.
    Preset.Iterations = 0;
    Preset.Smoothing = 0.0f;
    Preset.AutoUpdate = true;
    Preset.Dering = false;
    Preset.DampingFactor = 0.0f;
    Preset.Damping = false;
    Preset.Aggressive = false;
}

void TfrmNIDeconvolution::SetControlsFromPreset(const TDeconvolutionPreset &Preset)
{
    // Writing the values starts no preview of its own: the combo's handler
    // starts one when they are all in.
    FPreviewEnabled = false;
    // Item 0 is the only method: any stored index gives it.
    checkItem(grpDeconvolutionMethodItems, 0);
    // An index past the list falls back to Gaussian: a stored 9 gives item 0, where the clamp in
    // KernelOfItem would have made it motion blur.
    checkItem(grpPSFTypeItems, Preset.BlurKernel <= KERNEL_MOTION ? int(Preset.BlurKernel) : int(KERNEL_GAUSSIAN));
    // The edit is limited first and the track follows the limited value: a stored 50 becomes 40,
    // which asks for position 2602 and stops at 2600.
    edtPSFCurveWidth->setFloatValue(limitToEdit(Preset.BlurKernelSize, edtPSFCurveWidth));
    FollowEdit(trkPSFCurveWidth, trackFromKernelSize(edtPSFCurveWidth->FloatValue()));
    edtPSFAngle->setFloatValue(limitToEdit(Preset.BlurKernelAngle, edtPSFAngle));
    FollowEdit(trkPSFAngle, oi::roundHalfEven32(edtPSFAngle->FloatValue()));
    edtStrength->setFloatValue(limitToEdit(Preset.DeconStrength, edtStrength));
    FollowEdit(trkStrength, oi::roundHalfEven32(edtStrength->FloatValue()));
    // This has to be true again before returning, or the preview started by the combo's handler
    // would be ignored.
    FPreviewEnabled = true;
    // The kernel was checked without its click handler, and a track already in place sends no
    // signal, so the angle row and the picture are updated explicitly.
    UpdateAngleControls();
    DrawKernelPreview();
}
