/*
 * Builds the two setting rows of a tool dialog and turns them into worker parameters. A moved
 * track rewrites its edit and then asks for a preview; Parameters() reads the edits alone, never
 * the tracks.
 */
#include "tools/multiscale/ToneMapForm.h"
#include "tools/common/ToolControls.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

using namespace oi::tooldlg;

TfrmToneMap::TfrmToneMap(QWidget *AOwner)
    : TInPlaceToolDialogFor(AOwner, {QStringLiteral("Tone Mapping"), QSize(304, 208), oi::WM_TONE_MAP_DONE})
{
    grpSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *grid = new QGridLayout(grpSettings);
    addSettingRows(grid, grpSettings,
                   {{lblIntensity, trkIntensity, edtIntensity, "Intensity", "Intensity", -100, 100, 10, 0, -100.0,
                     100.0, 1.0, 0.0},
                    {lblContrast, trkContrast, edtContrast, "Contrast", "Adaption", 0, 100, 5, 50, 0.0, 1.0, 1.0,
                     0.5}});
    Body()->addWidget(grpSettings);

    // The edits follow their tracks; they have no handler of their own.
    pairTrackAndEdit(this, trkIntensity, edtIntensity, TEditCommit::Ignored, 10.0);
    pairTrackAndEdit(this, trkContrast, edtContrast, TEditCommit::Ignored, 100.0);
    // Connected after the pairing because Qt runs slots in connection order: the edit should hold
    // the new value before the preview is asked for.
    connect(trkIntensity, &QSlider::valueChanged, this, [this] { UpdatePreview(); });
    connect(trkContrast, &QSlider::valueChanged, this, [this] { UpdatePreview(); });
}

TToneMapParams TfrmToneMap::Parameters() const
{
    TToneMapParams p;
    p.Contrast = 0.0f;
    p.Intensity = static_cast<float>(edtIntensity->FloatValue());
    p.Chromatic = 1.0f;
    // The Adaption edit feeds Light, inverted: 0.5 gives 0.5, 1 gives 0. Contrast itself stays at
    // 0.
    p.Light = static_cast<float>(1.0 - edtContrast->FloatValue());
    return p;
}
