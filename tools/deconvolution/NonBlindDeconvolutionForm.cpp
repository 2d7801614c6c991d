/*
 * Turns the positions of a settings panel into a synthetic blur kernel and solver parameters, and
 * hands both to a deconvolution worker. A click goes through StartDeconvolution, which switches
 * the settings off and calls StartRun; CreateWorker reads the controls and builds the worker,
 * stage messages move the progress, and event switches the settings back on once no run is left.
 * Size and smoothing each live in a track and an edit that drive each other: runs and the kernel
 * picture read the edit, the settings file holds the track position.
 */
#include "tools/deconvolution/NonBlindDeconvolutionForm.h"

#include "core/Crop.h"
#include "core/DataContainerRGB.h"
#include "core/Logging.h"
#include "core/PSF.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/Rounding.h"
#include "tools/deconvolution/NonBlindRuns.h"
#include "tools/common/ToolControls.h"
#include "tools/deconvolution/KernelControls.h"
#include "widgets/NumEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

using namespace CameraShakeDeconvolution;
using oi::tooldlg::dropDown;

namespace {

// Track and edit ranges.
constexpr int kSizeTrackMin = 10, kSizeTrackMax = 3000, kSizeTrackDefault = 1000;
constexpr int kSmoothingMin = 1, kSmoothingMax = 100, kSmoothingDefault = 10;
constexpr int kSharpnessDefault = 1; // "Medium"
constexpr int kNoiseDefault = 1;     // "Medium"

// Per sharpness item: hyper-Laplacian alpha and robust weight.
constexpr float kAlpha[] = {0.5f, 0.67f, 0.9f, 1.2f};
// Indexed by the same sharpness item as kAlpha, so both tables need one entry for each of the four
// items: Low gives 0.125 here and 0.5 there.
constexpr float kRobustWeight[] = {0.125f, 0.1f, 0.075f, 0.05f};
// Per noise item: hyper-Laplacian iterations and robust divisor.
constexpr int kIterations[] = {3, 6, 9};
constexpr int kRobustIterator[] = {8, 4, 2};

QLabel *caption(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A stored integer of this dialog's section.
std::optional<int> storedInteger(const oi::IniFile &ini, const char *key)
{
    return oi::tooldlg::storedInteger(ini, TfrmNonBlindDeconvolution::SettingsSection, key);
}

// A stored item index, or def when it is missing, unreadable or not an item.
int storedItem(const oi::IniFile &ini, const char *key, const QComboBox *combo, int def)
{
    const std::optional<int> v = storedInteger(ini, key);
    // An index outside the list gives def, not the nearest item, which would be an unrelated
    // choice: 7 in a list of five gives def. The combo must already hold its items.
    return v && *v >= 0 && *v < combo->count() ? *v : def;
}

// A stored track position limited to the track's range, or def.
int storedPosition(const oi::IniFile &ini, const char *key, const QSlider *track, int def)
{
    const std::optional<int> v = storedInteger(ini, key);
    // Positions lie on a scale, so one out of range moves to the nearer end: on the size track
    // 5000 becomes 3000.
    return v ? std::clamp(*v, track->minimum(), track->maximum()) : def;
}

} // namespace

TfrmNonBlindDeconvolution::TfrmNonBlindDeconvolution(QWidget *AOwner)
    : TSectionPreviewFrame(AOwner, NonBlindFrameOptions(QStringLiteral("Remove Focus Blur failed. See the log for details.")))
{
    setObjectName(QStringLiteral("frmNonBlindDeconvolution"));
    setWindowTitle(QStringLiteral("Remove Focus Blur"));
    btnPreview->setText(QStringLiteral("Update Preview"));
    // Both buttons go through StartDeconvolution, which switches the
    // settings off first.
    disconnect(btnPreview, &QPushButton::clicked, this, nullptr);
    disconnect(btnOK, &QPushButton::clicked, this, nullptr);
    connect(btnPreview, &QPushButton::clicked, this, [this] { StartDeconvolution(true); });
    connect(btnOK, &QPushButton::clicked, this, [this] { StartDeconvolution(false); });
    // Cancel is not the dialog's cancel button: Esc closes nothing.
    btnCancel->setAutoDefault(false);
    // In a Qt dialog Enter presses an auto-default button; without this, Enter typed in an edit
    // could start a full run.
    btnOK->setAutoDefault(false);
    CreateToolControls();
}

TfrmNonBlindDeconvolution::~TfrmNonBlindDeconvolution() = default;

// Connects the signals last, so that setting the starting values runs no handler. The starting
// values of a track and its edit must therefore agree by themselves.
void TfrmNonBlindDeconvolution::CreateToolControls()
{
    using namespace oi::tooldlg;
    auto *area = new QVBoxLayout(ToolArea);
    area->setContentsMargins(0, 0, 0, 0);

    // ---- "Blur Kernel Settings"
    grpBlurKernelSettings = new QGroupBox(QStringLiteral("Blur Kernel Settings"), ToolArea);
    grpBlurKernelSettings->setObjectName(QStringLiteral("grpBlurKernelSettings"));
    auto *k = new QGridLayout(grpBlurKernelSettings);
    k->setVerticalSpacing(3);
    lblPSFType = caption(grpBlurKernelSettings, "lblPSFType", QStringLiteral("Blur Kernel Type"));
    // The items stand in the order of the KERNEL_ values, since the index is what gets stored,
    // switched on and used to look up the type.
    cmbPSFType = dropDown(grpBlurKernelSettings, "cmbPSFType",
                          {QStringLiteral("Out of Focus"), QStringLiteral("Gaussian"), QStringLiteral("Exponential"),
                           QStringLiteral("Cauchy"), QStringLiteral("Lorentzian")},
                          KERNEL_OUT_OF_FOCUS);
    lblPSFCurveWidth = caption(grpBlurKernelSettings, "lblPSFCurveWidth", QStringLiteral("Blur kernel size"));
    trkPSFCurveWidth = trackBar(grpBlurKernelSettings, "trkPSFCurveWidth", kSizeTrackMin, kSizeTrackMax, 150,
                                kSizeTrackDefault);
    // 1 is the size meant by the track's start of 1000. LoadSettings cannot correct a mismatch, as
    // setting a slider to the value it already has emits nothing.
    edtPSFCurveWidth = numEdit(grpBlurKernelSettings, "edtPSFCurveWidth", 0.01, 100, 0.1, 1);
    imgPSF = new QLabel(grpBlurKernelSettings);
    imgPSF->setObjectName(QStringLiteral("imgPSF"));
    imgPSF->setFixedSize(PSFPictureSize, PSFPictureSize);
    imgPSF->setStyleSheet(QStringLiteral("background: black"));
    k->addWidget(lblPSFType, 0, 0, 1, 2);
    k->addWidget(cmbPSFType, 1, 0, 1, 2);
    k->addWidget(lblPSFCurveWidth, 2, 0, 1, 2);
    k->addWidget(trkPSFCurveWidth, 3, 0);
    k->addWidget(edtPSFCurveWidth, 3, 1);
    k->addWidget(imgPSF, 4, 0, 1, 2, Qt::AlignHCenter);
    area->addWidget(grpBlurKernelSettings);

    // ---- "Deconvolution Settings"
    grpDeconvolutionSettings = new QGroupBox(QStringLiteral("Deconvolution Settings"), ToolArea);
    grpDeconvolutionSettings->setObjectName(QStringLiteral("grpDeconvolutionSettings"));
    auto *d = new QGridLayout(grpDeconvolutionSettings);
    d->setVerticalSpacing(3);
    const QStringList levels = {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")};
    lblDeconvolutionMethod =
        caption(grpDeconvolutionSettings, "lblDeconvolutionMethod", QStringLiteral("Deconvolution method"));
    cmbDeconvolutionMethod = dropDown(grpDeconvolutionSettings, "cmbDeconvolutionMethod",
                                      {QStringLiteral("Faster"), QStringLiteral("Higher quality")}, METHOD_FASTER);
    lblSharpness = caption(grpDeconvolutionSettings, "lblSharpness", QStringLiteral("Deconvolution sharpness"));
    cmbSharpness = dropDown(grpDeconvolutionSettings, "cmbSharpness", levels + QStringList{QStringLiteral("Very High")},
                            kSharpnessDefault);
    lblDeconvolutionType =
        caption(grpDeconvolutionSettings, "lblDeconvolutionType", QStringLiteral("Noise and artefact suppression"));
    cmbDeconvolutionType = dropDown(grpDeconvolutionSettings, "cmbDeconvolutionType", levels, kNoiseDefault);
    lblSmoothing = caption(grpDeconvolutionSettings, "lblSmoothing", QStringLiteral("Deconvolution smoothing"));
    trkSmoothing =
        trackBar(grpDeconvolutionSettings, "trkSmoothing", kSmoothingMin, kSmoothingMax, 5, kSmoothingDefault);
    edtSmoothing = numEdit(grpDeconvolutionSettings, "edtSmoothing", kSmoothingMin, kSmoothingMax, 0.1,
                           kSmoothingDefault);
    chkSuppressHalos = new QCheckBox(QStringLiteral("Suppress halos"), grpDeconvolutionSettings);
    chkSuppressHalos->setObjectName(QStringLiteral("chkSuppressHalos"));
    int row = 0;
    for (auto [label, combo] : {std::pair{lblDeconvolutionMethod, cmbDeconvolutionMethod},
                                std::pair{lblSharpness, cmbSharpness}, std::pair{lblDeconvolutionType, cmbDeconvolutionType}}) {
        d->addWidget(label, row++, 0, 1, 2);
        d->addWidget(combo, row++, 0, 1, 2);
    }
    d->addWidget(lblSmoothing, row++, 0, 1, 2);
    d->addWidget(trkSmoothing, row, 0);
    d->addWidget(edtSmoothing, row++, 1);
    d->addWidget(chkSuppressHalos, row++, 0, 1, 2);
    area->addWidget(grpDeconvolutionSettings);
    area->addStretch();

    connect(cmbPSFType, &QComboBox::currentIndexChanged, this, [this](int) { DrawPSFPreview(); });
    // Track and edit update each other. The round ends because QSlider emits valueChanged only
    // when its value really changes.
    connect(trkPSFCurveWidth, &QSlider::valueChanged, this, &TfrmNonBlindDeconvolution::trkPSFCurveWidthChange);
    connect(edtPSFCurveWidth, &TNumEdit::OnUpdated, this,
            [this] { trkPSFCurveWidth->setValue(trackFromKernelSize(edtPSFCurveWidth->FloatValue())); });
    connect(cmbDeconvolutionMethod, &QComboBox::currentIndexChanged, this, [this](int) { UpdateSmoothingControls(); });
    connect(trkSmoothing, &QSlider::valueChanged, this, &TfrmNonBlindDeconvolution::trkSmoothingChange);
    // The track takes whole numbers: a typed 42.6 moves it to 43, and its handler then writes 43
    // into the edit.
    connect(edtSmoothing, &TNumEdit::OnUpdated, this,
            [this] { trkSmoothing->setValue(oi::roundHalfEven32(edtSmoothing->FloatValue())); });
}

// ---------------------------------------------------------------- handlers

void TfrmNonBlindDeconvolution::trkPSFCurveWidthChange()
{
    // The edit is written first because DrawPSFPreview reads the size from the edit, not from the
    // track.
    edtPSFCurveWidth->setFloatValue(oi::tooldlg::kernelSizeFromTrack(trkPSFCurveWidth->value()));
    DrawPSFPreview();
}

void TfrmNonBlindDeconvolution::trkSmoothingChange()
{
    edtSmoothing->setFloatValue(trkSmoothing->value());
    DrawPSFPreview();
}

// Smoothing counts for the faster method only, so the three controls follow the method.
// FControlsOff is part of the test because a change of method must not open them while a run holds
// the settings.
void TfrmNonBlindDeconvolution::UpdateSmoothingControls()
{
    const bool faster = cmbDeconvolutionMethod->currentIndex() != METHOD_HIGHER_QUALITY;
    for (QWidget *w : {static_cast<QWidget *>(lblSmoothing), static_cast<QWidget *>(trkSmoothing),
                       static_cast<QWidget *>(edtSmoothing)})
        w->setEnabled(faster && !FControlsOff);
}

void TfrmNonBlindDeconvolution::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    TSectionPreviewFrame::keyPressEvent(e);
}

TPSFType TfrmNonBlindDeconvolution::PSFTypeFromControls() const
{
    // "Cauchy" and "Lorentzian" name the two members the other way round;
    // both build the same curve.
    static const TPSFType kTypes[] = {PSF_OUTOFFOCUS, PSF_GAUSSIAN, PSF_EXPONENTIAL, PSF_LORENTZIAN, PSF_CAUCHY};
    // The table follows the order of the items: item 3, "Cauchy", gives PSF_LORENTZIAN. With
    // nothing selected the index is -1 and the clamp gives out of focus.
    return kTypes[std::clamp(cmbPSFType->currentIndex(), 0, 4)];
}

// Draws from the current type and size alone, apart from the kernel a run gets. A new kernel type
// needs a case here and an entry in PSFTypeFromControls.
void TfrmNonBlindDeconvolution::DrawPSFPreview()
{
    const double w = edtPSFCurveWidth->FloatValue();
    const float width = static_cast<float>(w);
    const int s = PSFPictureSize;
    oi::Bitmap24Ptr picture;
    switch (std::clamp(cmbPSFType->currentIndex(), 0, 4)) {
    case KERNEL_GAUSSIAN:
        picture = CreateGaussianPSFPreview(s, s, width);
        break;
    case KERNEL_EXPONENTIAL:
        picture = CreateExponentialPSFPreview(s, s, width);
        break;
    case KERNEL_CAUCHY:
        picture = CreateLorentzianPSFPreview(s, s, width);
        break;
    case KERNEL_LORENTZIAN:
        picture = CreateCauchyPSFPreview(s, s, width);
        break;
    default:
        // This preview takes a whole number, while the run gets the size unrounded: 2.5 is drawn
        // as 2 and 3.5 as 4, halves going to even.
        picture = CreateOutOfFocusPSFPreview(s, s, oi::roundHalfEven32(w));
        break;
    }
    imgPSF->setPixmap(picture ? QPixmap::fromImage(picture->toImage()) : QPixmap());
}

// ---------------------------------------------------------------- runs

TNonBlindParameters TfrmNonBlindDeconvolution::ParametersFromControls(bool Preview) const
{
    // Smoothing runs the other way round from the control: the edit's 1 becomes 2000, 10 becomes
    // 1820 and 100 becomes 20. The 101 keeps the result above zero across the edit's range.
    TNonBlindParameters p;
    const bool robust = cmbDeconvolutionMethod->currentIndex() == METHOD_HIGHER_QUALITY;
    // The clamps keep the table lookups in range when a drop-down has no selection: -1 becomes 0,
    // the Low item.
    const int sharpness = std::clamp(cmbSharpness->currentIndex(), 0, 3);
    const int noise = std::clamp(cmbDeconvolutionType->currentIndex(), 0, 2);
    p.DeconvolutionType = robust ? TDeconvolutionType::DECON_ROBUST : TDeconvolutionType::DECON_HYPER_LAPLACIAN;
    // One field with two meanings, told apart by DeconvolutionType: High gives the weight 0.075 to
    // the robust method and the alpha 0.9 to the faster one.
    p.Sharpness = robust ? kRobustWeight[sharpness] : kAlpha[sharpness];
    p.Iterations = kIterations[noise];
    p.RobustIterator = kRobustIterator[noise];
    // Handed over whatever the method; the robust solver does not read it.
    p.Smoothing = static_cast<float>((101.0 - edtSmoothing->FloatValue()) * 20.0);
    p.SuppressHalos = chkSuppressHalos->isChecked();
    p.RemoveArtifacts = false;
    p.Denoise = false;
    p.Preview = Preview;
    p.PreviewBitmapWidth = TSectionGeometry::kViewSize;
    p.PreviewBitmapHeight = TSectionGeometry::kViewSize;
    return p;
}

std::unique_ptr<TFFTDataContainer> TfrmNonBlindDeconvolution::CreateBlurKernel(int ImageWidth, int ImageHeight) const
{
    // Each side is limited on its own, so a 640 x 60 image gets a 100 x 60 kernel.
    const int kw = std::min(ImageWidth, MaxKernelSize), kh = std::min(ImageHeight, MaxKernelSize);
    if (kw < 1 || kh < 1)
        return nullptr;
    TPSFDataContainer psf(kw, kh, true);
    // CreatePSF returns 0 on success and is not called on a container that is not ok. The angle is
    // 0, as no type offered here has a direction.
    if (!psf.ok() || psf.CreatePSF(PSFTypeFromControls(), static_cast<float>(edtPSFCurveWidth->FloatValue()), 0.0f,
                                   false) != 0)
        return nullptr; // never deconvolve with an empty kernel
    auto kernel = std::make_unique<TFFTDataContainer>(kw, kh, true);
    if (!kernel->ok())
        return nullptr;
    // One block copy is enough only while both containers have the same size and row layout: for
    // 100 x 60 that is 6000 floats. Change the size of one and the other must follow.
    std::memcpy(kernel->ImageDataPtr(), psf.ImageDataPtr(), sizeof(float) * static_cast<size_t>(kw) * kh);
    return kernel;
}

// Common path of both buttons. The settings go off before StartRun so that they cannot change
// under a run; they come back below when nothing started, or in event once the run has ended.
void TfrmNonBlindDeconvolution::StartDeconvolution(bool Preview)
{
    if (Closing())
        return;
    EnableControls(false);
    StartRun(Preview ? TRunKind::Preview : TRunKind::Full);
    // A run that could not start has shown its box; the settings come back.
    if (!Running())
        EnableControls(true);
}

// The two calls after loading are needed: LoadSettings returns early when the file cannot be read,
// and a control set to the value it already has sends no signal that would draw the picture.
void TfrmNonBlindDeconvolution::InitialiseTool()
{
    LoadSettings();
    UpdateSmoothingControls();
    DrawPSFPreview();
}

// Must agree with the "/ 3" written in CreateWorker and HandleProgressMessage.
int TfrmNonBlindDeconvolution::ProgressMaximum(TRunKind) const
{
    return 3;
}

// Reads the settings once and packs them into the worker, so later changes to the controls do not
// reach it. Null means no run: for a batch, or when the kernel or the image copy could not be
// made.
std::unique_ptr<oi::WorkerThread> TfrmNonBlindDeconvolution::CreateWorker(TRunKind Kind, TFImage &Source,
                                                                          const TRect &Area)
{
    if (Kind == TRunKind::Batch)
        return nullptr;
    const bool preview = Kind == TRunKind::Preview;
    lblStatus->setText(QStringLiteral("Doing stage: 1 / 3"));
    pgsProgress->setValue(1);
    // min(side, 100) always fits the padded plane.
    return CreateNonBlindWorker(preview, Source, Area, CreateBlurKernel(Source.Width(), Source.Height()),
                                ParametersFromControls(preview));
}

void TfrmNonBlindDeconvolution::HandleProgressMessage(const oi::OIMessageEvent &Message)
{
    if (Message.msg != oi::WM_NB_DECONV_STAGE)
        return;
    const int position = StepProgress();
    lblStatus->setText(QStringLiteral("Doing stage: ") + QString::number(position) + QStringLiteral(" / 3"));
}

oi::Bitmap24Ptr TfrmNonBlindDeconvolution::TakePreviewBitmap(oi::WorkerThread &Worker)
{
    return NonBlindPreviewResult(Worker);
}

bool TfrmNonBlindDeconvolution::CopyResultToImage(oi::WorkerThread &Worker, TFImage &Dest)
{
    return CopyNonBlindResult(Worker, Dest);
}

// Each settings control is a child of one of these boxes, and in Qt disabling a parent disables
// its children. A control placed outside them would not follow.
QList<QWidget *> TfrmNonBlindDeconvolution::ToolControlGroups() const
{
    return {grpBlurKernelSettings, grpDeconvolutionSettings};
}

void TfrmNonBlindDeconvolution::ControlsEnabled(bool Enabled)
{
    // Set before the call below, because UpdateSmoothingControls reads it. On the way back on,
    // that call keeps smoothing off when the higher quality method is chosen.
    FControlsOff = !Enabled;
    if (Enabled)
        UpdateSmoothingControls();
}

bool TfrmNonBlindDeconvolution::event(QEvent *e)
{
    // The base class goes first: its handling of a done message may end the run or start a queued
    // preview, and Running() below has to see the outcome. Testing FControlsOff makes the settings
    // come back once, not after each later message.
    const bool handled = TSectionPreviewFrame::event(e);
    // A run that ended (its done handler ran, or it failed) gives the
    // settings back; a queued preview keeps them off.
    if (e->type() == oi::OIMessageEvent::eventType() && FControlsOff && !Running() && !Closing())
        EnableControls(true);
    return handled;
}

// ---------------------------------------------------------------- settings file

void TfrmNonBlindDeconvolution::LoadSettings()
{
    oi::IniFile ini;
    if (!ini.load(oi::settingsFilePath()))
        return; // unreadable: the form's defaults stay
    cmbPSFType->setCurrentIndex(storedItem(ini, "BlurKernelType", cmbPSFType, KERNEL_OUT_OF_FOCUS));
    cmbDeconvolutionMethod->setCurrentIndex(
        storedItem(ini, "DeconvolutionMethod", cmbDeconvolutionMethod, METHOD_FASTER));
    cmbSharpness->setCurrentIndex(storedItem(ini, "Sharpness", cmbSharpness, kSharpnessDefault));
    cmbDeconvolutionType->setCurrentIndex(
        storedItem(ini, "NoiseArtifactSuppression", cmbDeconvolutionType, kNoiseDefault));
    // Setting a track moves its edit through the track's handler.
    trkPSFCurveWidth->setValue(storedPosition(ini, "BlurKernelWidth", trkPSFCurveWidth, kSizeTrackDefault));
    trkSmoothing->setValue(storedPosition(ini, "Smoothing", trkSmoothing, kSmoothingDefault));
    const std::optional<int> halos = storedInteger(ini, "SuppressHalos");
    chkSuppressHalos->setChecked(halos ? *halos != 0 : false);
    UpdateSmoothingControls();
}

void TfrmNonBlindDeconvolution::SaveSettings()
{
    WriteSettingsSection([this](oi::IniFile &ini) {
        const QString section = QLatin1String(SettingsSection);
        // Track positions are stored, not the edits' values, so that LoadSettings can set the
        // track and let it fill the edit: size 1 is stored as 1000. The keys must match those
        // LoadSettings reads.
        ini.writeInteger(section, QStringLiteral("BlurKernelWidth"), trkPSFCurveWidth->value());
        ini.writeInteger(section, QStringLiteral("Smoothing"), trkSmoothing->value());
        ini.writeInteger(section, QStringLiteral("DeconvolutionMethod"), cmbDeconvolutionMethod->currentIndex());
        ini.writeInteger(section, QStringLiteral("BlurKernelType"), cmbPSFType->currentIndex());
        ini.writeInteger(section, QStringLiteral("Sharpness"), cmbSharpness->currentIndex());
        ini.writeInteger(section, QStringLiteral("NoiseArtifactSuppression"), cmbDeconvolutionType->currentIndex());
        ini.writeBool(section, QStringLiteral("SuppressHalos"), chkSuppressHalos->isChecked());
    });
}
