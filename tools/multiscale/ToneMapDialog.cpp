#include "tools/multiscale/ToneMapDialog.h"

#include "platform/Rounding.h"
#include "widgets/NumEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

TSectionPreviewFrame::TFrameOptions toneMapOptions(QSize ClientSize, const QString &FailureText)
{
    TSectionPreviewFrame::TFrameOptions o;
    o.DialogLifeWorker = true;
    o.JobMessages = {oi::WM_MS_BASE_READY, oi::WM_MS_PROCESS_DONE};
    o.ProgressMessages = {oi::WM_MS_PROCESS_PROGRESS};
    o.HasPreviewButton = false;
    o.HasPresets = false;
    o.HasBatch = false;
    o.StatusInPreview = true;
    o.ClientSize = ClientSize;
    o.FailureText = FailureText;
    return o;
}

} // namespace

TToneMapDialogFrame::TToneMapDialogFrame(QWidget *AOwner, const QString &ObjectName, const QString &Caption,
                                         QSize ClientSize, const QString &FailureText)
    : TSectionPreviewFrame(AOwner, toneMapOptions(ClientSize, FailureText))
{
    setObjectName(ObjectName);
    setWindowTitle(Caption);
    // "Preview" keeps its size at the right edge; the column and the
    // navigator take what is left.
    const QRect preview = grpPreview->geometry();
    const int left = ClientSize.width() - preview.width() - 6;
    grpPreview->move(left, preview.top());
    const int column = left - ToolArea->x() - 5;
    ToolArea->resize(column, ToolArea->height());
    grpNavigator->resize(column + 1, grpNavigator->height());

    FColumn = new QVBoxLayout(ToolArea);
    FColumn->setContentsMargins(0, 0, 0, 0);
    FColumn->setSpacing(6);

    // OK's run shows the bar and "Working..." from the start (the frame has
    // started the whole image's base, or deferred it, with the controls off).
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (Closing() || btnOK->isEnabled())
            return; // refused at once; its box has been shown
        FFullRun = true;
        ShowJobProgress(0, false);
    });
}

QGroupBox *TToneMapDialogFrame::AddSettingsGroup(const char *Name, const QString &Caption,
                                                 std::initializer_list<oi::tooldlg::SettingRow> Rows)
{
    auto *group = new QGroupBox(Caption, ToolArea);
    group->setObjectName(QString::fromLatin1(Name));
    auto *box = new QVBoxLayout(group);
    box->setContentsMargins(8, 6, 8, 6);
    box->setSpacing(2);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(1);
    oi::tooldlg::addSettingRows(grid, group, Rows);
    box->addLayout(grid);
    FColumn->addWidget(group);
    return group;
}

QVBoxLayout *TToneMapDialogFrame::GroupLayout(QGroupBox *Group) const
{
    return qobject_cast<QVBoxLayout *>(Group->layout());
}

void TToneMapDialogFrame::FinishColumn()
{
    FColumn->addStretch();
}

void TToneMapDialogFrame::PairSetting(QSlider *Track, TNumEdit *Edit, TTrackRun Run,
                                      std::function<double(int)> EditOfTrack, std::function<int(double)> TrackOfEdit)
{
    if (!EditOfTrack && !TrackOfEdit) {
        oi::tooldlg::pairTrackAndEdit(this, Track, Edit, oi::tooldlg::TEditCommit::RunsTrackHandler);
    } else {
        connect(Track, &QSlider::valueChanged, this, [Edit, EditOfTrack](int v) { Edit->setFloatValue(EditOfTrack(v)); });
        // A committed value moves the track; a track that moves runs its
        // handler, which writes the track's own value back into the edit.
        connect(Edit, &TNumEdit::OnUpdated, this, [Track, Edit, TrackOfEdit] { Track->setValue(TrackOfEdit(Edit->FloatValue())); });
    }
    connect(Track, &QSlider::valueChanged, this, [this, Track, Run] { TrackChanged(Track, Run); });
    connect(Track, &QSlider::sliderReleased, this, [this, Track, Run] { TrackReleased(Track, Run); });
}

void TToneMapDialogFrame::TrackChanged(QSlider *Track, TTrackRun Run)
{
    if (Track->isSliderDown()) {
        FMovedTrack = Track;
        if (Run != TTrackRun::PreviewWhileDragging)
            return; // the release runs it
    }
    this->Run(Run);
}

void TToneMapDialogFrame::TrackReleased(QSlider *Track, TTrackRun Run)
{
    if (FMovedTrack != Track)
        return; // a press and release without a move changes nothing
    FMovedTrack = nullptr;
    this->Run(Run);
}

void TToneMapDialogFrame::Run(TTrackRun Run)
{
    if (!isVisible() || Closing())
        return;
    if (Run == TTrackRun::LayersAtRelease)
        RequestSectionJob(true);
    else
        RequestProcessing();
}

void TToneMapDialogFrame::InitialiseTool()
{
    FFullRun = false;
    RequestSectionJob(true);
}

bool TToneMapDialogFrame::PrepareSectionJob(TDataContainerRGB &Source, bool Preview)
{
    return HandOver(MS_BLUR, Source, Preview);
}

bool TToneMapDialogFrame::PrepareProcessing(TDataContainerRGB &Source, bool Preview)
{
    return HandOver(MS_PROCESS, Source, Preview);
}

void TToneMapDialogFrame::HandleProgressMessage(const oi::OIMessageEvent &Message)
{
    const int value = std::clamp(static_cast<int>(Message.wParam), 0, 100);
    // The bar shows only during OK's run (its rows report with LParam 0);
    // previews move it unseen.
    if (FFullRun || Message.lParam == 0)
        ShowJobProgress(value, false);
    else
        pgsProgress->setValue(value);
    pgsProgress->setValue(pgsProgress->value() - 1);
}

void TToneMapDialogFrame::ControlsEnabled(bool Enabled)
{
    // The original stays one press away during a run.
    btnBefore->setEnabled(true);
    if (Enabled)
        FFullRun = false; // OK's base is ready (its rows report by LParam) or the run failed
}
