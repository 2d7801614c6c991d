/*
 * Offers a colour temperature, as a paired slider and edit, and a choice of two methods. A change
 * to either asks for a preview, and Parameters reads the controls directly, so the dialog keeps no
 * copy of its settings.
 */
#include "tools/filters/ColorTempForm.h"
#include "tools/common/ToolControls.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

using namespace oi::tooldlg;

TfrmColorTemp::TfrmColorTemp(QWidget *AOwner)
    : TInPlaceToolDialogFor(AOwner, {QStringLiteral("Color Temperature"), QSize(344, 243), oi::WM_COLOR_TEMP_DONE})
{
    grpSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *grid = new QGridLayout(grpSettings);
    lblTemp = new QLabel(QStringLiteral("Temperature (Kelvin)"), grpSettings);
    lblTemp->setObjectName(QStringLiteral("lblTemp"));
    trkTemp = trackBar(grpSettings, "trkTemp", 2500, 10000, 1100, 6000);
    trkTemp->setTickPosition(QSlider::NoTicks);
    edtTemp = numEdit(grpSettings, "edtTemp", 2500, 10000, 1, 6000);
    edtTemp->setAllowDec(false);
    lblK = new QLabel(QStringLiteral("° K"), grpSettings);
    lblK->setObjectName(QStringLiteral("lblK"));
    // Warm orange through near white to light blue.
    imgGradient = gradientStrip(grpSettings, "imgGradient", QSize(197, 5),
                                {bbggrr(0xCCDBFF), bbggrr(0xFFF9FE), bbggrr(0xFFC046)});
    grid->addWidget(lblTemp, 0, 0, 1, 3);
    grid->addWidget(trkTemp, 1, 0);
    grid->addWidget(edtTemp, 1, 1);
    grid->addWidget(lblK, 1, 2);
    grid->addWidget(imgGradient, 2, 0, Qt::AlignHCenter | Qt::AlignTop);
    Body()->addWidget(grpSettings);

    grpMethod = new QGroupBox(QStringLiteral("Method"), this);
    grpMethod->setObjectName(QStringLiteral("grpMethod"));
    // The position of a caption is the method number handed over, and ColorTempPixel tests for 0,
    // so the order of the two must not change.
    grpMethodItems =
        radioGroup(grpMethod, {QStringLiteral("Preserve contrast and saturation"), QStringLiteral("High accuracy")}, 0);
    Body()->addWidget(grpMethod);

    // The pairing is connected before the preview. Parameters takes the temperature from the edit,
    // not the slider, and Qt runs slots in connection order, so the edit has to be brought up to
    // date first.
    pairTrackAndEdit(this, trkTemp, edtTemp, TEditCommit::RunsTrackHandler);
    connect(trkTemp, &QSlider::valueChanged, this, [this] { UpdatePreview(); });
    // idClicked reports user clicks only; setting the method from code would not refresh the
    // preview.
    connect(grpMethodItems, &QButtonGroup::idClicked, this, [this](int) { UpdatePreview(); });
}

TColorTempParams TfrmColorTemp::Parameters() const
{
    TColorTempParams p;
    p.Temperature = static_cast<float>(edtTemp->FloatValue());
    p.Strength = 100.0f;
    p.Method = static_cast<uint8_t>(checkedIndex(grpMethodItems));
    return p;
}

QList<QWidget *> TfrmColorTemp::OkDisables() const
{
    // Listing the group boxes is enough for the controls inside, as Qt disables children along
    // with their parent.
    return {grpSettings, grpMethod};
}
