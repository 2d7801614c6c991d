#include "tools/deconvolution/SDDeconvolutionForm.h"

#include "core/DataContainerYUV.h"
#include "core/PSFDataContainer.h"
#include "platform/Rounding.h"
#include "tools/common/ToolControls.h"
#include "tools/deconvolution/KernelControls.h"
#include "widgets/NumEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace oi::tooldlg;

namespace {

TSectionPreviewFrame::TFrameOptions sharpenOptions()
{
    TSectionPreviewFrame::TFrameOptions o;
    o.PreviewDoneMessage = oi::WM_SD_DECONV_PREVIEW_DONE;
    o.DoneMessage = oi::WM_SD_DECONV_DONE;
    o.ProgressMessages = {oi::WM_SD_DECONV_ITERATION};
    o.HasPreviewButton = true;
    o.HasPresets = true;
    o.HasBatch = true;
    o.DisablePreviewButtonDuringRun = true;
    o.DisableViewsDuringRun = false;
    o.PresetNameCaseInsensitive = false;
    o.BatchIdleText = QStringLiteral("Batch Processing: Idle");
    o.FailureText = QStringLiteral("Deconvolution failed. See the log for details.");
    return o;
}

} // namespace

TfrmSDDeconvolution::TfrmSDDeconvolution(QWidget *AOwner) : TKernelListFrame(AOwner, sharpenOptions())
{
    setObjectName(QStringLiteral("frmSDDeconvolution"));
    setWindowTitle(QStringLiteral("Deconvolution - Sharpening"));
    CreateToolControls();
}

TfrmSDDeconvolution::~TfrmSDDeconvolution() = default;

void TfrmSDDeconvolution::CreateToolControls()
{
    QVBoxLayout *col = ToolColumnWithPresets();
    CreateMethodAndKernelLists(ToolArea, col,
                               {QStringLiteral("Van Cittert"), QStringLiteral("Jansen Van Cittert"),
                                QStringLiteral("Landweber"), QStringLiteral("Lucy Richardson"),
                                QStringLiteral("Maximum Entropy")},
                               METHOD_VAN_CITTERT,
                               {QStringLiteral("Gaussian"), QStringLiteral("Exponential"), QStringLiteral("Lorentzian"),
                                QStringLiteral("Cauchy")},
                               KERNEL_GAUSSIAN);
    QGridLayout *grid = CreateSettingsGroup(ToolArea, QStringLiteral("Deconvolution Settings"));
    const int row = addSettingRows(
        grid, grpDeconvolutionSettings,
        {{lblIterations, trkIterations, edtIterations, "Iterations", "Iterations", 1, 1000, 50, 10, 1, 1000, 1, 10},
         {lblPSFWidth, trkPSFCurveWidth, edtPSFCurveWidth, "PSFCurveWidth", "Blur kernel size", 10, 2000, 100, 1000,
          0.01, 20, 0.1, 1, "lblPSFWidth"},
         {lblDeconvolutionStrength, trkDeconvolutionStrength, edtDeconvolutionStrength, "DeconvolutionStrength",
          "Deconvolution strength", 1, 1000, 50, 100, 0.01, 10, 0.1, 1}});
    chkAggressive = new QCheckBox(QStringLiteral("Aggressive"), grpDeconvolutionSettings);
    chkAggressive->setObjectName(QStringLiteral("chkAggressive"));
    chkAggressive->setEnabled(false);
    chkSuppressHalos = new QCheckBox(QStringLiteral("Suppress halos"), grpDeconvolutionSettings);
    chkSuppressHalos->setObjectName(QStringLiteral("chkSuppressHalos"));
    grid->addWidget(chkAggressive, row, 0);
    grid->addWidget(chkSuppressHalos, row + 1, 0);
    col->addWidget(grpDeconvolutionSettings);
    col->addStretch();

    connect(trkIterations, &QSlider::valueChanged, this, &TfrmSDDeconvolution::trkIterationsChange);
    connect(trkPSFCurveWidth, &QSlider::valueChanged, this, &TfrmSDDeconvolution::trkPSFCurveWidthChange);
    connect(trkDeconvolutionStrength, &QSlider::valueChanged, this,
            &TfrmSDDeconvolution::trkDeconvolutionStrengthChange);
    connect(edtIterations, &TNumEdit::OnUpdated, this,
            [this] { FollowEdit(trkIterations, oi::roundHalfEven32(edtIterations->FloatValue())); });
    connect(edtPSFCurveWidth, &TNumEdit::OnUpdated, this,
            [this] { FollowEdit(trkPSFCurveWidth, trackFromKernelSize(edtPSFCurveWidth->FloatValue())); });
    connect(edtDeconvolutionStrength, &TNumEdit::OnUpdated, this, [this] {
        FollowEdit(trkDeconvolutionStrength, oi::roundHalfEven32(edtDeconvolutionStrength->FloatValue() * 100.0));
    });
    connect(chkAggressive, &QCheckBox::clicked, this, [this] { UpdateStrengthControls(); });
}

TSDDeconvolutionType TfrmSDDeconvolution::MethodOfItem(int Index)
{
    // The list's order is not the enumeration's.
    static const TSDDeconvolutionType kMethods[] = {
        TSDDeconvolutionType::Van_Cittert, TSDDeconvolutionType::Jansen_Van_Cittert, TSDDeconvolutionType::Landweber,
        TSDDeconvolutionType::Lucy_Richardson, TSDDeconvolutionType::Maximum_Entropy};
    return kMethods[std::clamp(Index, 0, 4)];
}

TPSFType TfrmSDDeconvolution::KernelOfItem(int Index)
{
    static const TPSFType kKernels[] = {PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN, PSF_CAUCHY};
    return kKernels[std::clamp(Index, 0, 3)];
}

// ---------------------------------------------------------------- handlers

void TfrmSDDeconvolution::trkIterationsChange()
{
    if (!FEditDriven)
        edtIterations->setFloatValue(trkIterations->value());
    SettingChanged();
}

void TfrmSDDeconvolution::trkPSFCurveWidthChange()
{
    if (!FEditDriven)
        edtPSFCurveWidth->setFloatValue(kernelSizeFromTrack(trkPSFCurveWidth->value()));
    DrawKernelPreview();
    SettingChanged();
}

void TfrmSDDeconvolution::trkDeconvolutionStrengthChange()
{
    if (!FEditDriven)
        edtDeconvolutionStrength->setFloatValue(trkDeconvolutionStrength->value() / 100.0);
    SettingChanged();
}

void TfrmSDDeconvolution::grpDeconvolutionMethodClick()
{
    UpdateStrengthControls();
    SettingChanged();
}

void TfrmSDDeconvolution::grpPSFTypeClick()
{
    DrawKernelPreview();
    SettingChanged();
}

void TfrmSDDeconvolution::UpdateStrengthControls()
{
    const int m = MethodIndex();
    const bool lucy = m == METHOD_LUCY_RICHARDSON;
    const bool strength = (m == METHOD_VAN_CITTERT || lucy) && !(lucy && chkAggressive->isChecked());
    setEnabledAll({lblDeconvolutionStrength, trkDeconvolutionStrength, edtDeconvolutionStrength}, strength);
    chkAggressive->setEnabled(lucy);
}

void TfrmSDDeconvolution::ControlsEnabled(bool Enabled)
{
    if (Enabled)
        UpdateStrengthControls();
}

void TfrmSDDeconvolution::DrawKernelPreview()
{
    showPicture(imgPSF, kernelPreview(KernelOfItem(KernelIndex()), edtPSFCurveWidth->FloatValue(), 0.0));
}

// ---------------------------------------------------------------- runs

TSDDeconvolutionParameters TfrmSDDeconvolution::ParametersFromControls(bool Preview) const
{
    TSDDeconvolutionParameters p;
    p.DeconvolutionType = MethodOfItem(MethodIndex());
    p.Interations = oi::roundHalfEven32(edtIterations->FloatValue());
    p.PSFType = KernelOfItem(KernelIndex());
    p.PSFCurveWidth = static_cast<float>(edtPSFCurveWidth->FloatValue());
    // Sent also while its controls are disabled.
    p.DeconvolutionStrength = static_cast<float>(edtDeconvolutionStrength->FloatValue());
    p.Aggressive = chkAggressive->isChecked();
    p.SuppressHalos = chkSuppressHalos->isChecked();
    p.Preview = Preview;
    return p;
}

void TfrmSDDeconvolution::InitialiseTool()
{
    DrawKernelPreview();
    checkItem(grpDeconvolutionMethodItems, METHOD_VAN_CITTERT);
    UpdateStrengthControls();
    LoadPresetList();
}

int TfrmSDDeconvolution::ProgressMaximum(TRunKind) const
{
    return oi::roundHalfEven32(edtIterations->FloatValue());
}

std::unique_ptr<oi::WorkerThread> TfrmSDDeconvolution::CreateWorker(TRunKind Kind, TFImage &Source,
                                                                    const TRect &Area)
{
    const bool preview = Kind == TRunKind::Preview;
    const int w = preview ? TSectionGeometry::kViewSize : Source.Width();
    const int h = preview ? TSectionGeometry::kViewSize : Source.Height();
    auto worker = std::make_unique<TSDDeconvolutionThread>(w, h);
    TDataContainerYUV *data = worker->Data();
    // A container that could not be made, or a copy that failed (both
    // logged), starts no run.
    if (!data || data->CopyAndConvertFromImage(Source, Area.Left, Area.Top, Area.Right - 1, Area.Bottom - 1) != 0)
        return nullptr;
    worker->SetParameters(ParametersFromControls(preview));
    if (!preview) {
        // The whole image: no count until the first iteration ends.
        ShowMarquee();
        lblStatus->setText(QStringLiteral("Doing initial deconvolution (this could take a while)..."));
    }
    return worker;
}

void TfrmSDDeconvolution::HandleProgressMessage(const oi::OIMessageEvent &Message)
{
    if (Message.msg != oi::WM_SD_DECONV_ITERATION)
        return;
    const int position = StepProgress();
    lblStatus->setText(QStringLiteral("Doing iteration: ") + QString::number(position) + QStringLiteral("/") +
                       QString::number(pgsProgress->maximum()));
}

oi::Bitmap24Ptr TfrmSDDeconvolution::TakePreviewBitmap(oi::WorkerThread &Worker)
{
    return static_cast<TSDDeconvolutionThread &>(Worker).PreviewBitmap();
}

bool TfrmSDDeconvolution::CopyResultToImage(oi::WorkerThread &Worker, TFImage &Dest)
{
    auto &w = static_cast<TSDDeconvolutionThread &>(Worker);
    const TDataContainerYUV *data = w.Data();
    if (!data || w.LastResult() != TSDDeconvolutionResult::Finished || data->Width() != Dest.Width() ||
        data->Height() != Dest.Height())
        return false;
    return data->CopyAndConvertToImage(Dest, 0, 0, Dest.Width() - 1, Dest.Height() - 1) == 0;
}

QList<QWidget *> TfrmSDDeconvolution::ToolControlGroups() const
{
    return {grpDeconvolutionMethod, grpPSFType, grpDeconvolutionSettings};
}

// ---------------------------------------------------------------- presets

QString TfrmSDDeconvolution::PresetFolderName() const
{
    return QString::fromLatin1(kSharpenDeconvolutionFolder);
}

TDeconvolutionPreset TfrmSDDeconvolution::DefaultDeconvolutionPreset() const
{
    TDeconvolutionPreset p;
    p.DeconMethod = METHOD_VAN_CITTERT;
    p.Iterations = 10;
    p.BlurKernel = KERNEL_GAUSSIAN;
    p.BlurKernelSize = 1.0f;
    p.DeconStrength = 1.0f;
    p.Aggressive = false;
    return p;
}

void TfrmSDDeconvolution::FillPreset(TDeconvolutionPreset &Preset) const
{
    Preset.DeconMethod = static_cast<uint8_t>(MethodIndex());
    Preset.Iterations = oi::roundHalfEven32(edtIterations->FloatValue());
    Preset.BlurKernel = static_cast<uint8_t>(KernelIndex());
    Preset.BlurKernelSize = static_cast<float>(edtPSFCurveWidth->FloatValue());
    Preset.DeconStrength = static_cast<float>(edtDeconvolutionStrength->FloatValue());
    Preset.Aggressive = chkAggressive->isChecked();
    Preset.BlurKernelAngle = 0.0f;
    Preset.Smoothing = 0.0f;
    Preset.DampingFactor = 0.0f;
    Preset.AutoUpdate = true;
    Preset.Dering = false;
    Preset.Damping = false;
}

void TfrmSDDeconvolution::SetControlsFromPreset(const TDeconvolutionPreset &Preset)
{
    // An index out of range (a hand-edited file) gives the default item.
    checkItem(grpDeconvolutionMethodItems,
              Preset.DeconMethod <= METHOD_MAXIMUM_ENTROPY ? int(Preset.DeconMethod) : int(METHOD_VAN_CITTERT));
    checkItem(grpPSFTypeItems, Preset.BlurKernel <= KERNEL_CAUCHY ? int(Preset.BlurKernel) : int(KERNEL_GAUSSIAN));

    edtIterations->setFloatValue(limitToEdit(Preset.Iterations, edtIterations));
    FollowEdit(trkIterations, oi::roundHalfEven32(edtIterations->FloatValue()));
    edtPSFCurveWidth->setFloatValue(limitToEdit(Preset.BlurKernelSize, edtPSFCurveWidth));
    FollowEdit(trkPSFCurveWidth, trackFromKernelSize(edtPSFCurveWidth->FloatValue()));
    edtDeconvolutionStrength->setFloatValue(limitToEdit(Preset.DeconStrength, edtDeconvolutionStrength));
    FollowEdit(trkDeconvolutionStrength, oi::roundHalfEven32(edtDeconvolutionStrength->FloatValue() * 100.0));
    chkAggressive->setChecked(Preset.Aggressive);
    // "Suppress halos" is no part of a preset. Programmatic checks run no
    // click handler, so their effects follow here.
    UpdateStrengthControls();
    DrawKernelPreview();
}
