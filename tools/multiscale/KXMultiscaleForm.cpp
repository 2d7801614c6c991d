/*
 * Runs the multiscale contrast dialog: it builds the sliders, keeps a set of detail values per
 * tonal range in FType and fills in the parameters of a worker that lives as long as the dialog.
 * The first job asks for the wavelet layers; later ones process with the current settings. A
 * slider change goes through SettingTouched and RunPreviewProcessing to a request, and
 * PrepareProcessing gathers the values. The three detail sliders show one range at a time, so
 * StoreSliderValues and ShowRangeValues carry values between them and FType. FPreviewEnabled is
 * down while the dialog moves sliders itself.
 */
#include "tools/multiscale/KXMultiscaleForm.h"

#include "core/PresetsHelper.h"
#include "platform/Rounding.h"
#include "tools/common/ToolControls.h"
#include "widgets/NumEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

using namespace oi::tooldlg;

namespace {

// A free function, because the base class needs the options before any member of the dialog
// exists.
TSectionPreviewFrame::TFrameOptions multiscaleOptions()
{
    TSectionPreviewFrame::TFrameOptions o;
    o.DialogLifeWorker = true;
    o.JobMessages = {oi::WM_MS_CONTRAST_LAYERS_READY, oi::WM_MS_CONTRAST_LAYERS_FAILED, oi::WM_MS_CONTRAST_DONE};
    o.ProgressMessages = {oi::WM_MS_CONTRAST_PROGRESS};
    o.HasPreviewButton = false;
    o.HasPresets = true;
    o.HasBatch = false;
    o.PresetFileFilters = {QStringLiteral("Multiscale Presets (*.op2)"), QStringLiteral("All Files (*.*)")};
    o.PresetFileSuffix = QStringLiteral("op2");
    o.StatusInPreview = true;
    o.CustomPresetRunsPreview = true;
    o.ClientSize = QSize(836, 639);
    o.FailureText = QStringLiteral("Multiscale contrast failed. See the log for details.");
    return o;
}

QToolButton *rangeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setCheckable(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

} // namespace

TfrmKXMultiscaleContrast::TfrmKXMultiscaleContrast(QWidget *AOwner)
    : TSectionPreviewFrame(AOwner, multiscaleOptions())
{
    setObjectName(QStringLiteral("frmKXMultiscaleContrast"));
    setWindowTitle(QStringLiteral("Multiscale Contrast"));
    CreateToolControls();
}

TfrmKXMultiscaleContrast::~TfrmKXMultiscaleContrast() = default;

// Needs ToolArea and grpPresets to be in place already, so it can run only after the base
// constructor.
void TfrmKXMultiscaleContrast::CreateToolControls()
{
    auto *col = new QVBoxLayout(ToolArea);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(grpPresets);

    grpAdjustments = new QGroupBox(QStringLiteral("Adjustments"), ToolArea);
    grpAdjustments->setObjectName(QStringLiteral("grpAdjustments"));
    auto *adj = new QVBoxLayout(grpAdjustments);
    auto *ranges = new QHBoxLayout;
    ranges->setSpacing(2);
    btnGlobal = rangeButton(grpAdjustments, "btnGlobal", QStringLiteral("Global"));
    btnShadows = rangeButton(grpAdjustments, "btnShadows", QStringLiteral("Shadows"));
    btnMidtones = rangeButton(grpAdjustments, "btnMidtones", QStringLiteral("Midtones"));
    btnHighlights = rangeButton(grpAdjustments, "btnHighlights", QStringLiteral("Highlights"));
    FRangeButtons = new QButtonGroup(grpAdjustments);
    FRangeButtons->setExclusive(true);
    int id = 0;
    // The ids run from 0 in this order and RangeShown casts them to TProcessingRange, so the
    // buttons must stay in the order of that enum.
    for (QToolButton *b : {btnGlobal, btnShadows, btnMidtones, btnHighlights}) {
        FRangeButtons->addButton(b, id++);
        ranges->addWidget(b);
    }
    btnGlobal->setChecked(true);
    adj->addLayout(ranges);
    auto *grid = new QGridLayout;
    addSettingRows(grid, grpAdjustments,
                   {{lblD1G, trkD1G, edtD1G, "D1G", "Small Detail", 0, 100, 5, 0, 0, 100, 1, 0},
                    {lblD2G, trkD2G, edtD2G, "D2G", "Medium Detail", 0, 100, 5, 0, 0, 100, 1, 0},
                    {lblD3G, trkD3G, edtD3G, "D3G", "Large Detail", 0, 100, 5, 0, 0, 100, 1, 0}});
    adj->addLayout(grid);
    btnReset = new QPushButton(QStringLiteral("Reset All Adjustments"), grpAdjustments);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    // In a dialog an auto-default button can be pressed by the Enter key; typing a value and
    // pressing Enter must not reset everything.
    btnReset->setAutoDefault(false);
    adj->addWidget(btnReset);
    col->addWidget(grpAdjustments);

    grpSettings = new QGroupBox(QStringLiteral("Settings"), ToolArea);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *set = new QVBoxLayout(grpSettings);
    auto *sgrid = new QGridLayout;
    addSettingRows(sgrid, grpSettings, {{lblStrength, trkStrength, edtStrength, "Strength", "Strength", 0, 100, 5, 50, 0, 100, 1, 50}});
    set->addLayout(sgrid);
    chkProtectEdges = new QCheckBox(QStringLiteral("Protect edges"), grpSettings);
    chkProtectEdges->setObjectName(QStringLiteral("chkProtectEdges"));
    chkProtectEdges->setChecked(true);
    set->addWidget(chkProtectEdges);
    col->addWidget(grpSettings);
    col->addStretch();

    for (auto [track, edit] : {std::pair{trkD1G, edtD1G}, std::pair{trkD2G, edtD2G}, std::pair{trkD3G, edtD3G},
                               std::pair{trkStrength, edtStrength}}) {
        // The track writes its position into the edit; a committed edit sets
        // the track to its rounded value and so runs the track's handler.
        pairTrackAndEdit(this, track, edit, TEditCommit::RunsTrackHandler);
        // Connected after the pairing because Qt calls slots in the order of connection: the edit,
        // which the hand-over reads, should have the new position first.
        connect(track, &QSlider::valueChanged, this, [this] { SettingTouched(); });
    }
    // clicked comes only from the user, so a setChecked in code starts no preview.
    connect(chkProtectEdges, &QCheckBox::clicked, this, [this] { SettingTouched(); });
    connect(FRangeButtons, &QButtonGroup::idClicked, this, [this](int) { ShowRangeValues(); });
    connect(btnReset, &QPushButton::clicked, this, &TfrmKXMultiscaleContrast::btnResetClick);
}

TProcessingRange TfrmKXMultiscaleContrast::RangeShown() const
{
    // checkedId is -1 when no button is checked; that becomes 0, the id of btnGlobal.
    return static_cast<TProcessingRange>(std::max(0, FRangeButtons->checkedId()));
}

QList<QWidget *> TfrmKXMultiscaleContrast::ToolControlGroups() const
{
    return {grpAdjustments, grpSettings};
}

// ---------------------------------------------------------------- values

void TfrmKXMultiscaleContrast::StoreSliderValues()
{
    const float d1 = static_cast<float>(edtD1G->FloatValue());
    const float d2 = static_cast<float>(edtD2G->FloatValue());
    const float d3 = static_cast<float>(edtD3G->FloatValue());
    auto store = [&](float &a, float &b, float &c) {
        a = d1;
        b = d2;
        c = d3;
    };
    switch (RangeShown()) {
    case TProcessingRange::PR_GLOBAL:
        // Global values replace those of every range: a Small Detail of 30 sets D1G, D1S, D1M and
        // D1H to 30. The other cases write their own three values and leave the rest alone.
        store(FType.D1G, FType.D2G, FType.D3G);
        store(FType.D1S, FType.D2S, FType.D3S);
        store(FType.D1M, FType.D2M, FType.D3M);
        store(FType.D1H, FType.D2H, FType.D3H);
        break;
    case TProcessingRange::PR_SHADOWS: store(FType.D1S, FType.D2S, FType.D3S); break;
    case TProcessingRange::PR_MIDTONES: store(FType.D1M, FType.D2M, FType.D3M); break;
    case TProcessingRange::PR_HIGHLIGHTS: store(FType.D1H, FType.D2H, FType.D3H); break;
    }
    FType.Adjust = RangeShown();
}

void TfrmKXMultiscaleContrast::ShowRangeValues()
{
    // Each setValue below can signal a change. A hand-over between them would let
    // StoreSliderValues save a mix of the old and the new range's values.
    FPreviewEnabled = false;
    // v[1] and v[2] are meant to reach the D2 and D3 values, so FType must keep the three floats
    // of a range next to each other and in this order.
    const float *v = &FType.D1G;
    switch (RangeShown()) {
    case TProcessingRange::PR_GLOBAL: v = &FType.D1G; break;
    case TProcessingRange::PR_SHADOWS: v = &FType.D1S; break;
    case TProcessingRange::PR_MIDTONES: v = &FType.D1M; break;
    case TProcessingRange::PR_HIGHLIGHTS: v = &FType.D1H; break;
    }
    // Sliders hold whole numbers; a tie goes to the even one, so 12.5 shows as 12 and 13.5 as 14.
    trkD1G->setValue(oi::roundHalfEven32(v[0]));
    trkD2G->setValue(oi::roundHalfEven32(v[1]));
    trkD3G->setValue(oi::roundHalfEven32(v[2]));
    FPreviewEnabled = true;
}

void TfrmKXMultiscaleContrast::SettingTouched()
{
    // Every change wants a preview; while the dialog moves the sliders itself
    // the hand-over waits (and the next finished preview runs it).
    if (!FPreviewEnabled) {
        MarkUpdateNeeded();
        return;
    }
    RunPreviewProcessing();
}

void TfrmKXMultiscaleContrast::RunPreviewProcessing()
{
    // Such a request is dropped, not kept for later, so settings changed while the dialog is
    // hidden start nothing.
    if (!FPreviewEnabled || !isVisible() || Closing())
        return;
    RequestProcessing();
}

void TfrmKXMultiscaleContrast::btnResetClick()
{
    // The G values stay; the slider changes run the previews.
    FType.D1S = FType.D2S = FType.D3S = 0.0f;
    FType.D1M = FType.D2M = FType.D3M = 0.0f;
    FType.D1H = FType.D2H = FType.D3H = 0.0f;
    // The stored ranges are cleared first, so a preview started from here finds the ranges not on
    // show at 0. A slider that already stands at its target sends no signal.
    trkD1G->setValue(0);
    trkD2G->setValue(0);
    trkD3G->setValue(0);
    trkStrength->setValue(50);
}

// ---------------------------------------------------------------- runs

void TfrmKXMultiscaleContrast::InitialiseTool()
{
    // Raised before the first job, since PrepareProcessing turns every preview away while it is
    // down.
    FPreviewEnabled = true;
    RequestSectionJob(true);
    LoadPresetList();
}

// The worker starts without a source or a task; the two Prepare methods supply both for each job.
std::unique_ptr<oi::job::PersistentWorkerBase> TfrmKXMultiscaleContrast::CreateDialogWorker()
{
    auto w = std::make_unique<TKXMultiscaleThread>();
    TKXMultiscaleParameters p;
    p.Preview = true;
    w->SetParameters(p);
    return w;
}

bool TfrmKXMultiscaleContrast::PrepareSectionJob(TDataContainerRGB &Source, bool Preview)
{
    TKXMultiscaleThread *w = WaveletThread();
    if (!w)
        return false;
    // Changes only the fields named here, so strength and detail values from an earlier hand-over
    // survive. The worker gets a pointer, so Source has to outlive the job.
    w->UpdateParameters([&](TKXMultiscaleParameters &p) {
        p.Source = &Source;
        p.Task = TWaveletTask::KXMT_CALC_WAVELETS;
        p.Preview = Preview;
        p.Dyadic = true;
        p.StepSize = 0;
    });
    return true;
}

bool TfrmKXMultiscaleContrast::PrepareProcessing(TDataContainerRGB &Source, bool Preview)
{
    TKXMultiscaleThread *w = WaveletThread();
    // Only previews are held back while the sliders are being moved; a full run goes ahead.
    if (!w || (Preview && !FPreviewEnabled))
        return false;
    // Has to come before the update below, which copies FType to the worker; otherwise the range
    // on show would arrive with its previous values.
    StoreSliderValues();
    const float strength = static_cast<float>(edtStrength->FloatValue());
    w->UpdateParameters([&](TKXMultiscaleParameters &p) {
        // These three take the values on show, whichever range that is, while FType carries the
        // sets of all ranges.
        p.Sharpening1 = static_cast<float>(edtD1G->FloatValue());
        p.Sharpening3 = static_cast<float>(edtD2G->FloatValue());
        p.Sharpening5 = static_cast<float>(edtD3G->FloatValue());
        // The full run keeps the strength of the last preview hand-over.
        if (Preview)
            p.Strength = strength;
        p.ProcessingType = FType;
        p.Source = &Source;
        p.Task = TWaveletTask::KXMT_DO_PROCESSING;
        p.ProtectEdges = chkProtectEdges->isChecked();
        p.Preview = Preview;
    });
    return true;
}

void TfrmKXMultiscaleContrast::HandleProgressMessage(const oi::OIMessageEvent &Message)
{
    // A negative lParam marks an amount to add instead of a position: the smoother's (8, -1)
    // arrives as ShowJobProgress(8, true).
    ShowJobProgress(static_cast<int>(Message.wParam), Message.lParam < 0);
}

// ---------------------------------------------------------------- presets

QString TfrmKXMultiscaleContrast::PresetFolderName() const
{
    return QString::fromLatin1(kMultiscaleContrastFolder);
}

QStringList TfrmKXMultiscaleContrast::ListPresets(QStringList &Files)
{
    return ListMultiscalePresets(PresetFolderName(), QStringLiteral("op2"), Files);
}

// Fills the shadow, midtone and highlight sets from the preset and leaves the G values as they
// were.
void TfrmKXMultiscaleContrast::ApplyValues(const TMultiscalePreset &Preset)
{
    FPreviewEnabled = false;
    // A hand-edited file's values are held to what the edits accept (NaN as
    // 0), as typed values are.
    auto limit = [](float v) { return oi::clampNaNLow(v, 0.0f, 100.0f); };
    FType.D1S = limit(Preset.D1S);
    FType.D2S = limit(Preset.D2S);
    FType.D3S = limit(Preset.D3S);
    FType.D1M = limit(Preset.D1M);
    FType.D2M = limit(Preset.D2M);
    FType.D3M = limit(Preset.D3M);
    FType.D1H = limit(Preset.D1H);
    FType.D2H = limit(Preset.D2H);
    FType.D3H = limit(Preset.D3H);
    trkStrength->setValue(oi::roundHalfEven32(limit(Preset.Strength)));
    // With Global on show the next StoreSliderValues would overwrite all three loaded sets with
    // one. setChecked does not emit idClicked, so the sliders have to be refreshed by the call
    // that follows.
    btnShadows->setChecked(true);
    // Raises FPreviewEnabled again at its end, so the strength slider has to be set before it.
    ShowRangeValues();
    FPreviewEnabled = true;
    // One request covers the whole preset, as the slider changes above only marked an update as
    // needed.
    RunPreviewProcessing();
}

void TfrmKXMultiscaleContrast::ApplyDefaultPreset()
{
    // Apart from the strength, the values are those a new TMultiscalePreset starts with.
    TMultiscalePreset p;
    p.Strength = 50.0f;
    ApplyValues(p);
}

bool TfrmKXMultiscaleContrast::ApplyPresetFile(const QString &FileName)
{
    TMultiscalePreset p;
    if (!LoadMultiscalePreset(PresetFolderName(), FileName, p))
        return false; // its box has been shown; the dialog keeps what it has
    ApplyValues(p);
    return true;
}

QString TfrmKXMultiscaleContrast::SavePresetFile(const QString &FileName, const QString &Name)
{
    TMultiscalePreset p;
    p.PresetName = Name;
    // The Scale fields record the sliders on show; ApplyValues does not read them back, nor the
    // fixed values below.
    p.Scale1 = static_cast<float>(edtD1G->FloatValue());
    p.Scale3 = static_cast<float>(edtD2G->FloatValue());
    p.Scale5 = static_cast<float>(edtD3G->FloatValue());
    p.Scale2 = 0.0f;
    p.Scale4 = 0.0f;
    p.Dyadic = true;
    p.StepSize = 1;
    p.Exposure = 1.0f;
    p.Saturation = 1.0f;
    // Taken from FType, so these are the sets as last stored, loaded or reset, not a fresh reading
    // of the sliders.
    p.D1S = FType.D1S;
    p.D2S = FType.D2S;
    p.D3S = FType.D3S;
    p.D1M = FType.D1M;
    p.D2M = FType.D2M;
    p.D3M = FType.D3M;
    p.D1H = FType.D1H;
    p.D2H = FType.D2H;
    p.D3H = FType.D3H;
    // Saved from the slider and therefore a whole number, whereas a preview takes its strength
    // from the edit.
    p.Strength = static_cast<float>(trkStrength->value());
    return SaveMultiscalePreset(PresetFolderName(), FileName, p);
}
