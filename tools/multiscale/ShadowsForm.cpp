/*
 * Connects the controls of the shadows and highlights dialog with one long-lived worker. A changed
 * track or a committed edit requests a pass, and opening the dialog requests a section job.
 * PrepareSectionJob announces new pixels by raising SourceGeneration, while PrepareProcessing
 * leaves that number alone and changes the task and settings. Both take their values from the
 * edits through Settings, so an edit must be up to date before a job is requested.
 */
#include "tools/multiscale/ShadowsForm.h"

#include "tools/common/ToolControls.h"
#include "widgets/NumEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>

using namespace oi::tooldlg;

namespace {

TSectionPreviewFrame::TFrameOptions shadowsOptions()
{
    TSectionPreviewFrame::TFrameOptions o;
    o.DialogLifeWorker = true;
    o.JobMessages = {oi::WM_SHADOWS_DONE};
    // The base-ready message is listed as progress, not as a job message: the completion message
    // of this tool is WM_SHADOWS_DONE alone.
    o.ProgressMessages = {oi::WM_SHADOWS_PROGRESS, oi::WM_SHADOWS_BASE_READY, oi::WM_RESERVED_SHADOWS};
    o.HasPreviewButton = false;
    o.StatusInPreview = true;
    o.ClientSize = QSize(839, 617);
    o.PreviewContainer = TSectionPreviewFrame::TFrameOptions::TPreviewContainer::Section;
    o.FailureText = QStringLiteral("Shadows and highlights failed. See the log for details.");
    return o;
}

} // namespace

TfrmShadows::TfrmShadows(QWidget *AOwner) : TSectionPreviewFrame(AOwner, shadowsOptions())
{
    setObjectName(QStringLiteral("frmShadows"));
    setWindowTitle(QStringLiteral("Shadows and Highlights"));
    CreateToolControls();
}

TfrmShadows::~TfrmShadows() = default;

void TfrmShadows::CreateToolControls()
{
    auto *col = new QVBoxLayout(ToolArea);
    col->setContentsMargins(0, 0, 0, 0);
    grpAdjustments = new QGroupBox(QStringLiteral("Adjustments"), ToolArea);
    grpAdjustments->setObjectName(QStringLiteral("grpAdjustments"));
    auto *grid = new QGridLayout(grpAdjustments);
    // Creates the widgets behind the member pointers, so it has to run before the loop that pairs
    // and connects them.
    addSettingRows(grid, grpAdjustments,
                   {{lblShadows, trkShadows, edtShadows, "Shadows", "Shadows", 0, 200, 10, 0, 0, 200, 1, 0},
                    {lblShadowsTR, trkShadowsTR, edtShadowsTR, "ShadowsTR", "Shadows Tonal Range", 0, 100, 5, 50, 0,
                     100, 1, 50},
                    {lblHighlights, trkHighlights, edtHighlights, "Highlights", "Highlights", 0, 200, 10, 0, 0, 200,
                     1, 0},
                    {lblHighlightsTR, trkHighlightsTR, edtHighlightsTR, "HighlightsTR", "Highlights Tonal Range", 0,
                     100, 5, 75, 0, 100, 1, 75},
                    {lblSmoothing, trkSmoothing, edtSmoothing, "Smoothing", "Halo Reduction", 0, 100, 5, 50, 0, 100, 1,
                     50},
                    {lblColorCorrection, trkColorCorrection, edtColorCorrection, "ColorCorrection", "Saturation", -100,
                     100, 10, 0, -100, 100, 1, 0}});
    col->addWidget(grpAdjustments);
    col->addStretch();

    for (auto [track, edit] : {std::pair{trkShadows, edtShadows}, std::pair{trkShadowsTR, edtShadowsTR},
                               std::pair{trkHighlights, edtHighlights}, std::pair{trkHighlightsTR, edtHighlightsTR},
                               std::pair{trkSmoothing, edtSmoothing},
                               std::pair{trkColorCorrection, edtColorCorrection}}) {
        // The track writes its position into the edit; a committed edit (held
        // to its range) sets the track to its rounded value and so runs the
        // track's handler.
        pairTrackAndEdit(this, track, edit, TEditCommit::RunsTrackHandler);
        // Connected after the pairing, because Qt calls slots in the order of their connection:
        // the edit should already hold the new position when the request leads to Settings being
        // read. The visibility test keeps changes made before the dialog is shown, or while it
        // closes, from starting a pass.
        connect(track, &QSlider::valueChanged, this, [this] {
            if (isVisible() && !Closing())
                RequestProcessing();
        });
    }
}

QList<QWidget *> TfrmShadows::ToolControlGroups() const
{
    return {grpAdjustments};
}

// Shadows, highlights and both tonal ranges go over unscaled, in the units of the edits; the last
// two values are shifted.
TShadowsSettings TfrmShadows::Settings() const
{
    TShadowsSettings s;
    s.Shadows = static_cast<float>(edtShadows->FloatValue());
    s.ShadowsTonalRange = static_cast<float>(edtShadowsTR->FloatValue());
    s.Highlights = static_cast<float>(edtHighlights->FloatValue());
    s.HighlightsTonalRange = static_cast<float>(edtHighlightsTR->FloatValue());
    // Turned round: the edit shows the halo reduction, so a higher entry gives a lower Smoothing.
    // An entry of 30 becomes 70, while the initial 50 stays 50.
    s.Smoothing = static_cast<float>(100.0 - edtSmoothing->FloatValue());
    // The neutral-looking 0 in the edit stands for 70 in the settings; the range -100 to 100
    // becomes -30 to 170.
    s.Saturation = static_cast<float>(edtColorCorrection->FloatValue() + 70.0);
    return s;
}

void TfrmShadows::InitialiseTool()
{
    // The first job has to be a section job, since that is the path that hands the worker a new
    // source.
    RequestSectionJob(true);
}

std::unique_ptr<oi::job::PersistentWorkerBase> TfrmShadows::CreateDialogWorker()
{
    auto w = std::make_unique<TShadowsThread>();
    // Source is not set here; both Prepare methods fill it in for their job.
    TShadowsParameters p;
    p.Preview = true;
    w->SetParameters(p);
    return w;
}

bool TfrmShadows::PrepareSectionJob(TDataContainerRGB &Source, bool Preview)
{
    TShadowsThread *w = ShadowsThread();
    if (!w)
        return false;
    // Unlike the sharpen dialog, which sends just the filter with its section job, this one sends
    // the complete settings.
    const TShadowsSettings s = Settings();
    // The container may be refilled at the same address, so comparing pointers would not show new
    // pixels; the raised number does. The address itself is kept in the parameters, so the
    // container has to stay alive while a job uses it.
    w->UpdateParameters([&](TShadowsParameters &p) {
        // A new or refilled container: the worker blurs it.
        ++p.SourceGeneration;
        p.Task = TShadowsTask::SH_NEW_SOURCE;
        p.Preview = Preview;
        p.Source = &Source;
        p.Settings = s;
    });
    ShowJobProgress(0, false);
    return true;
}

bool TfrmShadows::PrepareProcessing(TDataContainerRGB &Source, bool Preview)
{
    TShadowsThread *w = ShadowsThread();
    if (!w)
        return false;
    const TShadowsSettings s = Settings();
    // SourceGeneration is deliberately left as it is: the pixels are the same as in the last
    // section job, and raising it would mark them as new on every slider move.
    w->UpdateParameters([&](TShadowsParameters &p) {
        p.Task = TShadowsTask::SH_PROCESS;
        p.Preview = Preview;
        p.Source = &Source;
        p.Settings = s;
    });
    // Only the final run sets the bar back to 0 at its start; preview passes leave it alone.
    if (!Preview)
        ShowJobProgress(0, false);
    return true;
}

// Of the three messages registered as progress, one moves the bar and the other two are ignored.
void TfrmShadows::HandleProgressMessage(const oi::OIMessageEvent &Message)
{
    // The base-ready message needs no handling of its own: the blur's job
    // record enables the controls and starts the next pass.
    if (Message.msg == oi::WM_SHADOWS_PROGRESS)
        ShowJobProgress(static_cast<int>(Message.wParam), Message.lParam < 0);
}
