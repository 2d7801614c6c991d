#include "tools/filters/LensCorrectionForm.h"
#include "tools/common/ToolControls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>

TfrmLensCorrection::TfrmLensCorrection(QWidget *AOwner)
    : TInPlaceToolDialogFor(AOwner, {QStringLiteral("Lens Distortion Correction"), QSize(320, 250),
                                  oi::WM_LENS_CORRECTION_DONE, oi::inplace::TShowStart::Nothing})
{
    grpSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *grid = new QGridLayout(grpSettings);
    const int next = oi::tooldlg::addSettingRows(
        grid, grpSettings,
        {{lblCorrection, trkCorrection, edtCorrection, "Correction", "Distortion correction amount", -100, 100, 10, 0,
          -100, 100, 1, 0},
         {lblScale, trkScale, edtScale, "Scale", "Scale", -100, 100, 10, 0, -100, 100, 1, 0}});
    lblQuality = new QLabel(QStringLiteral("Quality"), grpSettings);
    lblQuality->setObjectName(QStringLiteral("lblQuality"));
    cmbQuality = oi::tooldlg::dropDown(
        grpSettings, "cmbQuality",
        {QStringLiteral("Low quality (faster)"), QStringLiteral("High quality (slower)")}, 0);
    grid->addWidget(lblQuality, next, 0, 1, 2);
    grid->addWidget(cmbQuality, next + 1, 0, 1, 2);
    Body()->addWidget(grpSettings);

    oi::tooldlg::pairTrackAndEdit(this, trkCorrection, edtCorrection, oi::tooldlg::TEditCommit::RunsTrackHandler);
    oi::tooldlg::pairTrackAndEdit(this, trkScale, edtScale, oi::tooldlg::TEditCommit::RunsTrackHandler);
    connect(trkCorrection, &QSlider::valueChanged, this, [this](int) { UpdatePreview(); });
    connect(trkScale, &QSlider::valueChanged, this, [this](int) { UpdatePreview(); });
    connect(cmbQuality, &QComboBox::currentIndexChanged, this, [this](int) { UpdatePreview(); });
}

TLensCorrectionParams TfrmLensCorrection::Parameters() const
{
    TLensCorrectionParams p;
    p.Strength = static_cast<float>(trkCorrection->value() / 10.0 + 1.0);
    p.Zoom = static_cast<float>(trkScale->value() / 100.0 + 1.0);
    p.Quality = std::max(0, cmbQuality->currentIndex());
    p.Vignette = 0.0f;
    return p;
}

QList<QWidget *> TfrmLensCorrection::OkDisables() const
{
    return {grpSettings};
}

void TfrmLensCorrection::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        return;
    }
    TInPlaceToolDialog::keyPressEvent(e);
}
