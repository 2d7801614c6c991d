/*
 * Builds the controls of the sharpen dialog and turns their values into jobs for one worker
 * thread. The track handlers copy their position into the edits and request a pass, while a filter
 * choice requests a layer run. The base frame then calls PrepareSectionJob or PrepareProcessing,
 * which store the source pointer, the task and the settings in the worker's parameters. Settings
 * are read from the edits and the filter box, not from the tracks. Results come back as messages
 * that move the progress bar and the status label.
 */
#include "tools/multiscale/MultiscaleSharpenForm.h"

#include "tools/common/ToolControls.h"
#include "widgets/NumEdit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

using namespace oi::tooldlg;
using mss::TWaveletTask;

namespace {

TSectionPreviewFrame::TFrameOptions sharpenOptions()
{
    TSectionPreviewFrame::TFrameOptions o;
    o.DialogLifeWorker = true;
    // Both completion messages count as job messages. A pass that is refused posts neither of
    // them, just the closing progress message.
    o.JobMessages = {oi::WM_MS_SHARPEN_LAYERS_READY, oi::WM_MS_SHARPEN_DONE};
    o.ProgressMessages = {oi::WM_MS_SHARPEN_PROGRESS};
    o.HasPreviewButton = false;
    o.StatusInPreview = false;
    o.ClientSize = QSize(834, 701);
    o.PreviewContainer = TSectionPreviewFrame::TFrameOptions::TPreviewContainer::View500;
    o.FailureText = QStringLiteral("Multiscale sharpen failed. See the log for details.");
    return o;
}

// The number doubles as list index and enum value, because the drop-down lists its entries in the
// order of TMSSFilter. PrepareSectionJob casts the index straight back, so reordering the entries
// would select the wrong kernel shape. MSS_MOFFATT comes last in the enum and has no entry.
constexpr int kLorentzian = static_cast<int>(TMSSFilter::MSS_LORENTZIAN);

} // namespace

TfrmMultiscaleSharpen::TfrmMultiscaleSharpen(QWidget *AOwner) : TSectionPreviewFrame(AOwner, sharpenOptions())
{
    setObjectName(QStringLiteral("frmMultiscaleSharpen"));
    setWindowTitle(QStringLiteral("Multiscale Sharpen"));
    CreateToolControls();
}

TfrmMultiscaleSharpen::~TfrmMultiscaleSharpen() = default;

void TfrmMultiscaleSharpen::CreateToolControls()
{
    auto *col = new QVBoxLayout(ToolArea);
    col->setContentsMargins(0, 0, 0, 0);
    grpAdjustments = new QGroupBox(QStringLiteral("Adjustments"), ToolArea);
    grpAdjustments->setObjectName(QStringLiteral("grpAdjustments"));
    auto *box = new QVBoxLayout(grpAdjustments);
    auto *grid = new QGridLayout;
    // The rows must exist before the connections below, which use the track and edit pointers
    // filled here. The returned number is the first free grid row: the filter label takes it and
    // the drop-down the one after.
    const int next =
        addSettingRows(grid, grpAdjustments,
                       {{lblD1, trkD1, edtD1, "D1", "Very Small Details", 0, 100, 5, 0, 0, 100, 1, 0},
                        {lblD2, trkD2, edtD2, "D2", "Small Details", 0, 100, 5, 0, 0, 100, 1, 0},
                        {lblD3, trkD3, edtD3, "D3", "Medium Details", 0, 100, 5, 0, 0, 100, 1, 0},
                        {lblD4, trkD4, edtD4, "D4", "Large Details", 0, 100, 5, 0, 0, 100, 1, 0},
                        {lblD5, trkD5, edtD5, "D5", "Very Large Details", 0, 100, 5, 0, 0, 100, 1, 0},
                        {lblHalo, trkHalo, edtHalo, "Halo", "Halo Reduction", 0, 100, 5, 100, 0, 100, 1, 100}});
    lblFilter = new QLabel(QStringLiteral("Separation Filter"), grpAdjustments);
    lblFilter->setObjectName(QStringLiteral("lblFilter"));
    grid->addWidget(lblFilter, next, 0, 1, 2);
    cmbFilter = dropDown(grpAdjustments, "cmbFilter",
                         {QStringLiteral("Gaussian"), QStringLiteral("Exponential"), QStringLiteral("Lorentzian"),
                          QStringLiteral("Cauchy")},
                         kLorentzian);
    grid->addWidget(cmbFilter, next + 1, 0, 1, 2);
    box->addLayout(grid);
    btnReset = new QPushButton(QStringLiteral("Reset All Adjustments"), grpAdjustments);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    // In a QDialog an auto-default button can be pressed by the Enter key, which would throw away
    // the settings while a value is being typed.
    btnReset->setAutoDefault(false);
    box->addWidget(btnReset);
    col->addWidget(grpAdjustments);
    col->addStretch();

    // The copy "edit = edit" is needed because C++17 does not let a lambda capture a structured
    // binding by its plain name.
    for (auto [track, edit] : {std::pair{trkD1, edtD1}, std::pair{trkD2, edtD2}, std::pair{trkD3, edtD3},
                               std::pair{trkD4, edtD4}, std::pair{trkD5, edtD5}, std::pair{trkHalo, edtHalo}}) {
        // The track writes its position into the edit and runs a pass; the
        // edit has no handler of its own.
        connect(track, &QSlider::valueChanged, this, [this, edit = edit](int v) {
            // Written before the request, since PassSettings reads the edit: the pass must find
            // the new value there. The write also happens while the dialog is hidden, so the two
            // controls agree before it is shown.
            edit->setFloatValue(v);
            if (isVisible() && !Closing())
                RequestProcessing();
        });
    }
    // The user's choice only: new layers with the new shape.
    connect(cmbFilter, &QComboBox::activated, this, [this](int) {
        // QComboBox::activated also fires when the user picks the entry already shown, so that too
        // makes new layers.
        if (isVisible() && !Closing())
            RequestSectionJob(true);
    });
    connect(btnReset, &QPushButton::clicked, this, &TfrmMultiscaleSharpen::btnResetClick);
}

QList<QWidget *> TfrmMultiscaleSharpen::ToolControlGroups() const
{
    return {grpAdjustments};
}

void TfrmMultiscaleSharpen::btnResetClick()
{
    // Each track that moves runs a pass; "Lorentzian" is selected without a
    // change event, so layers of another shape stay in use until the next
    // layer run.
    for (QSlider *t : {trkD1, trkD2, trkD3, trkD4, trkD5})
        t->setValue(0);
    // Position 100 gives Halo 0, so nothing above the halo cap remains. QSlider emits valueChanged
    // just for a real change; tracks already at their reset value start no pass.
    trkHalo->setValue(100);
    cmbFilter->setCurrentIndex(kLorentzian);
}

TMSSSettings TfrmMultiscaleSharpen::PassSettings() const
{
    TMSSSettings s;
    // The weight is 1 at 50 and 2 at 100; an edit value of 75 gives 1.5. At 0 the layer adds
    // nothing.
    s.D1 = static_cast<float>(edtD1->FloatValue() / 50.0);
    s.D2 = static_cast<float>(edtD2->FloatValue() / 50.0);
    s.D3 = static_cast<float>(edtD3->FloatValue() / 50.0);
    s.D4 = static_cast<float>(edtD4->FloatValue() / 50.0);
    s.D5 = static_cast<float>(edtD5->FloatValue() / 50.0);
    // The scale is turned round: the edit shows how much reduction is wanted, Halo how much of the
    // excess stays. An edit value of 30 lets 70 percent remain.
    s.Halo = static_cast<float>(100.0 - edtHalo->FloatValue());
    s.Threshold = 0.0f;
    s.Filter = TMSSFilter::MSS_GAUSSIAN; // only layer runs read the filter
    return s;
}

void TfrmMultiscaleSharpen::InitialiseTool()
{
    // The layers have to come first, because the worker refuses a pass until a layer run has made
    // them.
    RequestSectionJob(true);
}

std::unique_ptr<oi::job::PersistentWorkerBase> TfrmMultiscaleSharpen::CreateDialogWorker()
{
    auto w = std::make_unique<TMultiscaleSharpenThread>();
    // Source is still null here; the Prepare methods set it before a job needs it.
    TMultiscaleSharpenParameters p;
    p.Preview = true;
    w->SetParameters(p);
    return w;
}

bool TfrmMultiscaleSharpen::PrepareSectionJob(TDataContainerRGB &Source, bool Preview)
{
    TMultiscaleSharpenThread *w = SharpenThread();
    if (!w)
        return false;
    // An empty selection has index -1, which becomes 0, MSS_GAUSSIAN.
    const TMSSFilter filter = static_cast<TMSSFilter>(std::max(0, cmbFilter->currentIndex()));
    // The filter has to be set for each layer run, because PrepareProcessing replaces the whole
    // Settings and leaves MSS_GAUSSIAN in it. The parameters keep the address of Source, so the
    // container must outlive the job.
    w->UpdateParameters([&](TMultiscaleSharpenParameters &p) {
        p.Source = &Source;
        p.Task = TWaveletTask::MSS_CALC_WAVELETS;
        p.Preview = Preview;
        p.Settings.Filter = filter; // a layer run reads nothing else
    });
    ShowJobProgress(0, false);
    lblStatus->setText(QStringLiteral("Working..."));
    return true;
}

bool TfrmMultiscaleSharpen::PrepareProcessing(TDataContainerRGB &Source, bool Preview)
{
    TMultiscaleSharpenThread *w = SharpenThread();
    if (!w)
        return false;
    // Taken before the update, so the callback touches no widget and the worker gets plain
    // numbers.
    const TMSSSettings s = PassSettings();
    w->UpdateParameters([&](TMultiscaleSharpenParameters &p) {
        p.Settings = s;
        p.Source = &Source;
        p.Task = TWaveletTask::MSS_DO_PROCESSING;
        p.Preview = Preview;
    });
    return true;
}

void TfrmMultiscaleSharpen::HandleProgressMessage(const oi::OIMessageEvent &Message)
{
    ShowJobProgress(static_cast<int>(Message.wParam), false);
}

void TfrmMultiscaleSharpen::JobMessageHandled()
{
    // A finished layer run can still have work behind it. "Idle" and the empty bar therefore wait
    // until no job runs and no section job is pending.
    if (JobsIdle() && !PendingSectionJob()) {
        pgsProgress->setValue(0);
        lblStatus->setText(QStringLiteral("Idle"));
    }
}
