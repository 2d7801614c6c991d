#include "tools/filters/UnsharpMaskForm.h"
#include "core/Logging.h"
#include "tools/common/ToolControls.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>

TfrmUnsharpMask::TfrmUnsharpMask(QWidget *AOwner)
    : TInPlaceToolDialog(AOwner, {QStringLiteral("Unsharp Mask"), QSize(300, 210), oi::WM_UNSHARP_MASK_DONE})
{
    grpSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *grid = new QGridLayout(grpSettings);
    oi::tooldlg::addSettingRows(grid, grpSettings,
                                {{lblStrength, trkStrength, edtStrength, "Strength", "Strength", 0, 100, 5, 10, 0, 100,
                                  1, 10},
                                 {lblRadius, trkRadius, edtRadius, "Radius", "Radius", 0, 50, 2, 2, 1, 50, 1, 2}});
    Body()->addWidget(grpSettings);

    // A committed edit moves its track, whose handler then hands over.
    oi::tooldlg::pairTrackAndEdit(this, trkStrength, edtStrength, oi::tooldlg::TEditCommit::RunsTrackHandler);
    oi::tooldlg::pairTrackAndEdit(this, trkRadius, edtRadius, oi::tooldlg::TEditCommit::RunsTrackHandler);
    connect(trkStrength, &QSlider::valueChanged, this, [this](int) { UpdatePreview(); });
    connect(trkRadius, &QSlider::valueChanged, this, [this](int) { RadiusChanged(); });
}

TfrmUnsharpMask::~TfrmUnsharpMask()
{
    RemoveWaitCursor();
}

TUnsharpMaskParams TfrmUnsharpMask::Parameters() const
{
    TUnsharpMaskParams p;
    p.Amount = static_cast<float>(edtStrength->FloatValue() / 25.0);
    p.Radius = std::max(1, trkRadius->value());
    p.Threshold = 0.0f;
    p.BlurRequest = FBlurRequests;
    return p;
}

std::unique_ptr<oi::inplace::TInPlaceWorkerBase> TfrmUnsharpMask::CreateWorker()
{
    if (!ImageContainer || !ImageContainer->HasPixels())
        return nullptr;
    auto worker = std::make_unique<TUnsharpMaskThread>(ImageContainer->Width(), ImageContainer->Height());
    // Without its copy of the image no run could be right: the dialog
    // closes (Cancel) and nothing is started. A blur plane that could not be
    // had has shown its own box; the y, u, v copy only logs, so its failure
    // gets one here.
    if (!worker->BlurPlaneOk())
        return nullptr;
    if (!worker->ok() || worker->TakeOriginal(*ImageContainer) != 0) {
        ShowErrorBox(
            QStringLiteral("Unsharp Mask cannot start: there is not enough memory for its copy of the image."));
        return nullptr;
    }
    return worker;
}

bool TfrmUnsharpMask::HandOver(bool Preview)
{
    return Worker<TUnsharpMaskThread>()->HandOver(Parameters(), Preview);
}

void TfrmUnsharpMask::RadiusChanged()
{
    TUnsharpMaskThread *worker = Worker<TUnsharpMaskThread>();
    // After OK (or while closing) nothing is handed over: no new blur is
    // asked for and no cursor is shown that no blur would take away.
    if (!worker || Closing() || worker->FullRunHandedOver())
        return;
    ++FBlurRequests;
    if (!FWaitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FWaitCursor = true;
    }
    UpdatePreview();
}

bool TfrmUnsharpMask::HandleToolMessage(const oi::OIMessageEvent &Message)
{
    if (Message.msg != oi::WM_UNSHARP_BLUR_READY)
        return false;
    RemoveWaitCursor();
    return true;
}

void TfrmUnsharpMask::RemoveWaitCursor()
{
    if (!FWaitCursor)
        return;
    FWaitCursor = false;
    QApplication::restoreOverrideCursor();
}

void TfrmUnsharpMask::done(int r)
{
    RemoveWaitCursor();
    TInPlaceToolDialog::done(r);
}
