#include "tools/filters/DCTDenoiseForm.h"

#include "tools/common/ToolControls.h"
#include "widgets/NumEdit.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>

using namespace oi::tooldlg;

namespace {

TSectionPreviewFrame::TFrameOptions denoiseOptions()
{
    TSectionPreviewFrame::TFrameOptions o;
    o.PreviewDoneMessage = oi::WM_DCT_DENOISE_PREVIEW_DONE;
    o.DoneMessage = oi::WM_DCT_DENOISE_DONE;
    o.ProgressMessages = {oi::WM_DCT_DENOISE_PROGRESS};
    o.HasPreviewButton = true;
    o.HasPresets = false;
    o.HasBatch = false;
    // Neither start button is usable during a run, so no preview request
    // waits behind one.
    o.DisablePreviewButtonDuringRun = true;
    o.DisableViewsDuringRun = true;
    o.FailureText = QStringLiteral("Denoise failed. See the log for details.");
    // The image is written only at the end of a run that succeeded.
    o.FailedFullRunCloses = false;
    o.HasStatusLabel = false;
    o.ClientSize = QSize(825, 695);
    return o;
}

constexpr int kPreviewSteps = 1500;

} // namespace

TfrmDCTDenoise::TfrmDCTDenoise(QWidget *AOwner) : TSectionPreviewFrame(AOwner, denoiseOptions())
{
    setObjectName(QStringLiteral("frmDCTDenoise"));
    setWindowTitle(QStringLiteral("Denoise"));
    grpStatus->setTitle(QStringLiteral("Progress"));
    CreateToolControls();
}

TfrmDCTDenoise::~TfrmDCTDenoise() = default;

void TfrmDCTDenoise::CreateToolControls()
{
    auto *col = new QVBoxLayout(ToolArea);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);

    grpNoiseSettings = new QGroupBox(QStringLiteral("Noise Settings"), ToolArea);
    grpNoiseSettings->setObjectName(QStringLiteral("grpNoiseSettings"));
    auto *grid = new QGridLayout(grpNoiseSettings);
    grid->setVerticalSpacing(2);
    struct Row
    {
        QLabel *&Label;
        QSlider *&Track;
        TNumEdit *&Edit;
        const char *LabelName, *TrackName, *EditName, *Caption;
    };
    const Row rows[] = {
        {lblLumaSigma, trkLumaSigma, edtSigma, "lblLumaSigma", "trkLumaSigma", "edtSigma", "Luminance noise"},
        {lblChromaSigma, trkChromaSigma, edtChromaSigma, "lblChromaSigma", "trkChromaSigma", "edtChromaSigma",
         "Chrominance noise"},
    };
    int at = 0;
    for (const Row &r : rows) {
        r.Label = new QLabel(QString::fromLatin1(r.Caption), grpNoiseSettings);
        r.Label->setObjectName(QString::fromLatin1(r.LabelName));
        r.Track = trackBar(grpNoiseSettings, r.TrackName, 0, 100, 5, 40);
        r.Edit = numEdit(grpNoiseSettings, r.EditName, 0, 255, 1, 40);
        grid->addWidget(r.Label, at, 0, 1, 2);
        grid->addWidget(r.Track, at + 1, 0);
        grid->addWidget(r.Edit, at + 1, 1);
        at += 2;
        // The track writes its position into the edit; a committed edit moves
        // the track, which clamps to 0..100 and, when it moves, writes that
        // back. A value above 100 typed while the track stands at 100 stays.
        pairTrackAndEdit(this, r.Track, r.Edit, TEditCommit::RunsTrackHandler);
    }
    col->addWidget(grpNoiseSettings);

    grpQuality = new QGroupBox(QStringLiteral("Quality"), ToolArea);
    grpQuality->setObjectName(QStringLiteral("grpQuality"));
    // "quallity" is the caption as the program has always shown it.
    grpQualityItems =
        radioGroup(grpQuality, {QStringLiteral("Standard quallity (faster)"), QStringLiteral("High quality (slower)")},
                   QUALITY_STANDARD);
    col->addWidget(grpQuality);
    col->addStretch();
}

TDCTDenoiseParameters TfrmDCTDenoise::ParametersFromControls(bool Preview) const
{
    TDCTDenoiseParameters p;
    p.Preview = Preview;
    // The edits clamp to 0..255 when read; an empty one reads 0.
    p.Sigma = static_cast<float>(edtSigma->FloatValue() / 255.0);
    p.ChromaSigma = static_cast<float>(edtChromaSigma->FloatValue() / 255.0);
    p.PatchSize = checkedIndex(grpQualityItems) == QUALITY_HIGH ? 16 : 8;
    return p;
}

int TfrmDCTDenoise::ProgressMaximum(TRunKind Kind) const
{
    if (Kind == TRunKind::Preview)
        return kPreviewSteps;
    return ImageContainer ? 3 * ImageContainer->Height() : 1;
}

std::unique_ptr<oi::WorkerThread> TfrmDCTDenoise::CreateWorker(TRunKind Kind, TFImage &Source, const TRect &Area)
{
    if (Kind == TRunKind::Batch)
        return nullptr; // no batch runs in this dialog
    const bool preview = Kind == TRunKind::Preview;
    TDCTDenoiseParameters p = ParametersFromControls(preview);
    if (preview) {
        // A bitmap of the run's own: the views keep showing theirs until the
        // result is copied over on the end message.
        p.PreviewBitmap = oi::Bitmap24::create(TSectionGeometry::kViewSize, TSectionGeometry::kViewSize);
        if (!p.PreviewBitmap)
            return nullptr;
        p.PreviewArea = Area;
    }
    auto worker = std::make_unique<TDCTDenoiseThread>();
    worker->Source = &Source;
    worker->SetParameters(p);
    return worker;
}

void TfrmDCTDenoise::HandleProgressMessage(const oi::OIMessageEvent &Message)
{
    if (Message.msg != oi::WM_DCT_DENOISE_PROGRESS)
        return;
    if (Message.wParam == 1)
        StepProgress();
    else if (Message.wParam == 0)
        pgsProgress->setValue(0);
}

oi::Bitmap24Ptr TfrmDCTDenoise::TakePreviewBitmap(oi::WorkerThread &Worker)
{
    return static_cast<TDCTDenoiseThread &>(Worker).PreviewBitmap();
}

bool TfrmDCTDenoise::CopyResultToImage(oi::WorkerThread &Worker, TFImage &Dest)
{
    // The full run has written the image in place.
    return static_cast<TDCTDenoiseThread &>(Worker).LastResult() == TDCTDenoiseResult::Finished;
}
