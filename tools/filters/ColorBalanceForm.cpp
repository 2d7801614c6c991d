/*
 * Edits nine colour shifts, three for each tonal range, through one set of three sliders. FColors
 * holds them all, in the order shadows, midtones, highlights, and the checked radio button picks
 * the three on show. A slider move stores that range's three values and asks for a preview, while
 * choosing a range only loads the sliders. FUpdate is off while code moves the sliders, so such
 * moves are not taken for edits.
 */
#include "tools/filters/ColorBalanceForm.h"
#include "tools/common/ToolControls.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>

using namespace oi::tooldlg;

TfrmColorBalance::TfrmColorBalance(QWidget *AOwner)
    : TInPlaceToolDialogFor(AOwner, {QStringLiteral("Color Balance"), QSize(315, 360), oi::WM_COLOR_BALANCE_DONE})
{
    grpTonalRange = new QGroupBox(QStringLiteral("Tonal Range"), this);
    grpTonalRange->setObjectName(QStringLiteral("grpTonalRange"));
    auto *ranges = new QHBoxLayout(grpTonalRange);
    // The button ids 0, 1 and 2 double as the range's index into FColors (first value at 3 x id),
    // so the order of the radio buttons must match it.
    FRanges = new QButtonGroup(this);
    const char *names[] = {"radShadows", "radMidtones", "radHighlights"};
    const QString captions[] = {QStringLiteral("Shadows"), QStringLiteral("Midtones"), QStringLiteral("Highlights")};
    QRadioButton **radios[] = {&radShadows, &radMidtones, &radHighlights};
    for (int i = 0; i < 3; ++i) {
        *radios[i] = new QRadioButton(captions[i], grpTonalRange);
        (*radios[i])->setObjectName(QString::fromLatin1(names[i]));
        FRanges->addButton(*radios[i], i);
        ranges->addWidget(*radios[i]);
    }
    radMidtones->setChecked(true);
    Body()->addWidget(grpTonalRange);

    grpSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *grid = new QGridLayout(grpSettings);
    // The members are references to the dialog's pointers, so the loop below fills in trkRed,
    // edtRed and so on as it creates each control.
    struct Row
    {
        QSlider *&Track;
        TNumEdit *&Edit;
        QLabel *&Strip;
        const char *Name;
        uint32_t From, To;
    };
    // Colours are written blue, green, red: 0xFFFF00 is cyan and 0x0000FF is red.
    const Row rows[] = {
        {trkRed, edtRed, imgRed, "Red", 0xFFFF00, 0x0000FF},
        {trkGreen, edtGreen, imgGreen, "Green", 0xFF00FF, 0x00FF00},
        {trkBlue, edtBlue, imgBlue, "Blue", 0x00FFFF, 0xFF0000},
    };
    int r = 0;
    for (const Row &row : rows) {
        const QByteArray n(row.Name);
        row.Track = trackBar(grpSettings, ("trk" + n).constData(), -100, 100, 10, 0);
        row.Track->setTickPosition(QSlider::NoTicks);
        row.Edit = numEdit(grpSettings, ("edt" + n).constData(), -100, 100, 1, 0);
        row.Edit->setAllowDec(false);
        row.Strip = gradientStrip(grpSettings, ("img" + n).constData(), QSize(189, 5), {bbggrr(row.From), bbggrr(row.To)});
        grid->addWidget(row.Track, r, 0);
        grid->addWidget(row.Edit, r, 1);
        grid->addWidget(row.Strip, r + 1, 0, Qt::AlignHCenter | Qt::AlignTop);
        // Each colour takes two grid rows, the slider with its edit and the strip below: red 0 and
        // 1, green 2 and 3, blue 4 and 5.
        r += 2;
        pairTrackAndEdit(this, row.Track, row.Edit, TEditCommit::RunsTrackHandler);
        connect(row.Track, &QSlider::valueChanged, this, [this] { SliderChanged(); });
    }
    Body()->addWidget(grpSettings);

    auto *bottom = new QHBoxLayout;
    chkLuminance = new QCheckBox(QStringLiteral("Preserve luminance"), this);
    chkLuminance->setObjectName(QStringLiteral("chkLuminance"));
    chkLuminance->setChecked(true);
    btnReset = new QPushButton(QStringLiteral("Reset"), this);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    bottom->addWidget(chkLuminance);
    bottom->addStretch(1);
    bottom->addWidget(btnReset);
    Body()->addLayout(bottom);

    // idClicked comes from user clicks only, so the setChecked call above does not run ShowRange.
    connect(FRanges, &QButtonGroup::idClicked, this, [this](int) { ShowRange(); });
    connect(chkLuminance, &QCheckBox::clicked, this, [this] { UpdatePreview(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { Reset(); });
}

int TfrmColorBalance::SelectedRange() const
{
    // checkedId is -1 when no button is checked; the shadows then stand in, which keeps the index
    // into FColors valid.
    return std::max(0, FRanges->checkedId());
}

// The selected range's values on the sliders; nothing is handed over.
void TfrmColorBalance::ShowRange()
{
    // Each setValue can run SliderChanged at once. Unguarded, setting red would store the previous
    // range's green and blue into the newly chosen range.
    FUpdate = false;
    const int base = 3 * SelectedRange();
    trkRed->setValue(oi::roundHalfEven32(FColors[base]));
    trkGreen->setValue(oi::roundHalfEven32(FColors[base + 1]));
    trkBlue->setValue(oi::roundHalfEven32(FColors[base + 2]));
    FUpdate = true;
}

void TfrmColorBalance::SliderChanged()
{
    if (!FUpdate)
        return;
    const int base = 3 * SelectedRange();
    FColors[base] = float(trkRed->value());
    FColors[base + 1] = float(trkGreen->value());
    FColors[base + 2] = float(trkBlue->value());
    UpdatePreview();
}

void TfrmColorBalance::Reset()
{
    // Clears all three ranges, not just the one on show. The sliders move with FUpdate off, so one
    // preview follows instead of up to three.
    FColors.fill(0.0f);
    FUpdate = false;
    trkRed->setValue(0);
    trkGreen->setValue(0);
    trkBlue->setValue(0);
    FUpdate = true;
    UpdatePreview();
}

TColorBalanceParams TfrmColorBalance::Parameters() const
{
    // A slider step is 200 levels of 65535, so 100 becomes a shift of 20000. The midtones go to
    // the fields without a prefix.
    TColorBalanceParams p;
    p.SRed = FColors[0] * 200;
    p.SGreen = FColors[1] * 200;
    p.SBlue = FColors[2] * 200;
    p.Red = FColors[3] * 200;
    p.Green = FColors[4] * 200;
    p.Blue = FColors[5] * 200;
    p.HRed = FColors[6] * 200;
    p.HGreen = FColors[7] * 200;
    p.HBlue = FColors[8] * 200;
    p.Luminance = chkLuminance->isChecked();
    p.TonalRange = static_cast<uint8_t>(SelectedRange());
    return p;
}

QList<QWidget *> TfrmColorBalance::OkDisables() const
{
    return {grpTonalRange, grpSettings};
}
