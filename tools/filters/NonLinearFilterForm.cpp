#include "tools/filters/NonLinearFilterForm.h"
#include "tools/common/ToolControls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>

TfrmNonLinearFilter::TfrmNonLinearFilter(QWidget *AOwner)
    : TInPlaceToolDialogFor(AOwner,
                         {QStringLiteral("Adaptive Filter Denoise"), QSize(288, 198), oi::WM_NONLINEAR_FILTER_DONE})
{
    grpSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *grid = new QGridLayout(grpSettings);
    const int next = oi::tooldlg::addSettingRows(
        grid, grpSettings, {{lblNoise, trkNoise, edtNoise, "Noise", "Noise level", 0, 100, 5, 20, 0, 100, 1, 20}});
    lblRadius = new QLabel(QStringLiteral("Filter window size"), grpSettings);
    lblRadius->setObjectName(QStringLiteral("lblRadius"));
    cmbRadius = oi::tooldlg::dropDown(
        grpSettings, "cmbRadius",
        {QStringLiteral("3 x 3 pixels"), QStringLiteral("5 x 5 pixels"), QStringLiteral("7 x 7 pixels")}, 0);
    grid->addWidget(lblRadius, next, 0, 1, 2);
    grid->addWidget(cmbRadius, next + 1, 0, 1, 2);
    Body()->addWidget(grpSettings);

    // A committed edit moves the track to its rounded value; when that
    // changes the position, the track's handler shows the position in the
    // edit and hands over. Then the commit hands over the edit's value (its
    // decimals kept when the position stayed).
    oi::tooldlg::pairTrackAndEdit(this, trkNoise, edtNoise, oi::tooldlg::TEditCommit::RunsTrackHandler);
    connect(trkNoise, &QSlider::valueChanged, this, [this](int) { UpdatePreview(); });
    connect(edtNoise, &TNumEdit::OnUpdated, this, [this] { UpdatePreview(); });
    connect(cmbRadius, &QComboBox::currentIndexChanged, this, [this](int) { UpdatePreview(); });
}

TNonLinearFilterParams TfrmNonLinearFilter::Parameters() const
{
    TNonLinearFilterParams p;
    p.Noise = static_cast<float>(edtNoise->FloatValue() / 100.0);
    p.Radius = 3 + 2 * std::clamp(cmbRadius->currentIndex(), 0, 2);
    return p;
}
