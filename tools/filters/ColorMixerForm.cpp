/*
 * Edits a matrix of four output rows (red, green, blue, grey) through one set of four sliders.
 * FColors keeps every row in percent, and the checked output button picks the row on show. A
 * slider move refreshes the total, stores the row and asks for a preview. FUpdate blocks the
 * storing while code moves the sliders, but the total still follows.
 */
#include "tools/filters/ColorMixerForm.h"
#include "tools/common/ToolControls.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

using namespace oi::tooldlg;

TColorMatrix TfrmChannelMixer::DefaultMatrix()
{
    // Red, green and blue each pass through unchanged, and the grey row weighs them 21 + 72 + 7 =
    // 100 percent.
    return TColorMatrix{100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, 21, 72, 7, 0};
}

TfrmChannelMixer::TfrmChannelMixer(QWidget *AOwner)
    : TInPlaceToolDialogFor(AOwner, {QStringLiteral("Channel Mixer"), QSize(315, 495), oi::WM_CHANNEL_MIXER_DONE})
{
    grpOutput = new QGroupBox(QStringLiteral("Output Channel"), this);
    grpOutput->setObjectName(QStringLiteral("grpOutput"));
    auto *outputs = new QHBoxLayout(grpOutput);
    // The ids 0 to 3 are the matrix rows, so the order of the buttons must match the order of the
    // rows in FColors.
    FOutputs = new QButtonGroup(this);
    const char *names[] = {"chkRedOut", "chkGreenOut", "chkBlueOut", "chkMonochrome"};
    const QString captions[] = {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"),
                                QStringLiteral("Gray")};
    QRadioButton **radios[] = {&chkRedOut, &chkGreenOut, &chkBlueOut, &chkMonochrome};
    for (int i = 0; i < 4; ++i) {
        *radios[i] = new QRadioButton(captions[i], grpOutput);
        (*radios[i])->setObjectName(QString::fromLatin1(names[i]));
        FOutputs->addButton(*radios[i], i);
        outputs->addWidget(*radios[i]);
    }
    chkRedOut->setChecked(true);
    Body()->addWidget(grpOutput);

    grpInput = new QGroupBox(QStringLiteral("Input Channels"), this);
    grpInput->setObjectName(QStringLiteral("grpInput"));
    auto *grid = new QGridLayout(grpInput);
    const int next = addSettingRows(grid, grpInput,
                                    {
                                        {lblRed, trkRed, edtRed, "Red", "Red", -200, 200, 20, 100, -200, 200, 1, 100},
                                        {lblGreen, trkGreen, edtGreen, "Green", "Green", -200, 200, 20, 0, -200, 200, 1, 0},
                                        {lblBlue, trkBlue, edtBlue, "Blue", "Blue", -200, 200, 20, 0, -200, 200, 1, 0},
                                        {lblConstant, trkConstant, edtConstant, "Constant", "Constant", -200, 200, 20, 0,
                                         -200, 200, 1, 0},
                                    });
    lblTotal = new QLabel(QStringLiteral("Total: 100%"), grpInput);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    btnReset = new QPushButton(QStringLiteral("Reset"), grpInput);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    grid->addWidget(lblTotal, next, 0);
    grid->addWidget(btnReset, next, 1);
    Body()->addWidget(grpInput);

    grpSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *settings = new QVBoxLayout(grpSettings);
    chkLuminosity = new QCheckBox(QStringLiteral("Preserve luminance"), grpSettings);
    chkLuminosity->setObjectName(QStringLiteral("chkLuminosity"));
    settings->addWidget(chkLuminosity);
    Body()->addWidget(grpSettings);

    // Pairing comes before the connections below. Qt runs slots in connection order, and
    // SliderChanged reads the edits for the total, so they need the slider's new value by then.
    for (auto [track, edit] : {std::pair{trkRed, edtRed}, std::pair{trkGreen, edtGreen}, std::pair{trkBlue, edtBlue},
                               std::pair{trkConstant, edtConstant}}) {
        edit->setAllowDec(false);
        pairTrackAndEdit(this, track, edit, TEditCommit::RunsTrackHandler);
    }
    for (QSlider *t : {trkRed, trkGreen, trkBlue})
        connect(t, &QSlider::valueChanged, this, [this] { SliderChanged(true); });
    // The constant is not part of the total, so its slider leaves the label alone.
    connect(trkConstant, &QSlider::valueChanged, this, [this] { SliderChanged(false); });
    connect(FOutputs, &QButtonGroup::idClicked, this, [this](int) { OutputClicked(); });
    connect(chkLuminosity, &QCheckBox::clicked, this, [this] {
        // The total depends on this box too: it reads 100% while luminance is preserved.
        UpdateTotal();
        UpdatePreview();
    });
    connect(btnReset, &QPushButton::clicked, this, [this] { Reset(); });

    // FUpdate has been false until now, so no slider signal during construction could store into
    // FColors. The matrix must be filled before the sliders are loaded from it.
    FColors = DefaultMatrix();
    ShowSelectedRow();
    FUpdate = true;
}

int TfrmChannelMixer::SelectedRow() const
{
    // With no button checked, checkedId is -1 and row 0 is used, so the index into FColors stays
    // in range.
    return std::max(0, FOutputs->checkedId());
}

// The checked output's row on the sliders: the edits and the total follow,
// nothing is stored or handed over.
void TfrmChannelMixer::ShowSelectedRow()
{
    // Without this guard the first setValue would store the sliders still showing the old row over
    // the newly selected one.
    FUpdate = false;
    const int base = 4 * SelectedRow();
    trkRed->setValue(oi::roundHalfEven32(FColors[base]));
    trkGreen->setValue(oi::roundHalfEven32(FColors[base + 1]));
    trkBlue->setValue(oi::roundHalfEven32(FColors[base + 2]));
    trkConstant->setValue(oi::roundHalfEven32(FColors[base + 3]));
    FUpdate = true;
}

void TfrmChannelMixer::StoreSliders()
{
    // Writes to whichever row is checked now, so the sliders must already show that row when this
    // is called.
    const int base = 4 * SelectedRow();
    FColors[base] = float(trkRed->value());
    FColors[base + 1] = float(trkGreen->value());
    FColors[base + 2] = float(trkBlue->value());
    FColors[base + 3] = float(trkConstant->value());
}

void TfrmChannelMixer::UpdateTotal()
{
    // The same condition as in ColorMixerPixel: preserving luminance has no effect on the grey
    // output, which therefore shows its real sum.
    if (chkLuminosity->isChecked() && !chkMonochrome->isChecked()) {
        lblTotal->setText(QStringLiteral("Total: 100%"));
        return;
    }
    // The constant is left out: weights of 120, -30 and 10 show 100% whatever the constant is.
    const double sum = edtRed->FloatValue() + edtGreen->FloatValue() + edtBlue->FloatValue();
    lblTotal->setText(QStringLiteral("Total: %1%").arg(oi::roundHalfEven32(sum)));
}

void TfrmChannelMixer::OutputClicked()
{
    // The box is only disabled for grey; its check mark is kept and counts again once a colour
    // output is chosen.
    chkLuminosity->setEnabled(!chkMonochrome->isChecked());
    // Loading must come before storing, because the checked row has already changed while the
    // sliders still hold the old one. UpdateTotal is called explicitly since setValue emits
    // nothing when a value stays the same.
    ShowSelectedRow();
    StoreSliders();
    UpdateTotal();
    UpdatePreview();
}

void TfrmChannelMixer::SliderChanged(bool UpdatesTotal)
{
    // Done before the guard so that the label also follows when ShowSelectedRow moves the sliders.
    if (UpdatesTotal)
        UpdateTotal();
    if (!FUpdate)
        return;
    StoreSliders();
    UpdatePreview();
}

void TfrmChannelMixer::Reset()
{
    // Restores all four rows, including those not on show; the selected output and the luminance
    // box stay as they are.
    FColors = DefaultMatrix();
    ShowSelectedRow();
    UpdateTotal();
    UpdatePreview();
}

TColorMixerParams TfrmChannelMixer::Parameters() const
{
    TColorMixerParams p;
    // Percent to fractions: 72 becomes 0.72, and a constant of 100 becomes 1, the whole range of a
    // channel.
    for (size_t i = 0; i < FColors.size(); ++i)
        p.FColors[i] = FColors[i] / 100.0f;
    p.Luminosity = chkLuminosity->isChecked();
    p.Monochrome = chkMonochrome->isChecked();
    return p;
}

QList<QWidget *> TfrmChannelMixer::OkDisables() const
{
    return {grpOutput, grpInput, grpSettings};
}
