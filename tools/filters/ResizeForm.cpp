/*
 * Runs a modal-style dialog that turns its controls into a target size and method and resizes the
 * image ImageContainer points to. The pointer has to be set before the dialog is shown, because
 * showing is what loads the image's size into the two boxes. While the aspect box is ticked,
 * editing one side recomputes the other from the image's proportions. OK goes from OKClick through
 * DoResize, which asks NewSize for the numbers, checks them and replaces the image only on
 * success. FBusy ties OKClick to reject, so a cancel that arrives during the work is held until
 * OKClick finishes.
 */
#include "tools/filters/ResizeForm.h"
#include "widgets/DialogButtons.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "platform/Rounding.h"
#include "tools/common/ToolControls.h"
#include "tools/filters/Resize.h"
#include "widgets/NumEdit.h"
#include "widgets/WaitCursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Fills the drop-down and is later indexed by its current position in NewSize, so the list must
// keep this order and have no extra entries.
const std::pair<int, int> kCommonSizes[] = {{640, 480},   {720, 480},   {800, 600},   {1024, 768},
                                            {1280, 720},  {1280, 1024}, {1920, 1080}};

// The box for one side in pixels, with decimals switched off.
TNumEdit *sizeEdit(QWidget *parent, const char *name, double min, double max, double step, double value)
{
    TNumEdit *e = oi::tooldlg::numEdit(parent, name, min, max, step, value);
    e->setAllowDec(false);
    e->setFixedWidth(80);
    return e;
}

// Whole numbers as they are, a side beyond any image in exponent form.
QString sizeText(double w, double h)
{
    // Twelve significant digits keep any 32-bit side whole, while 2e32 comes out as 2e+32. The
    // drop-down entries and the error boxes share this format.
    return QString::number(w, 'g', 12) + QStringLiteral(" x ") + QString::number(h, 'g', 12);
}

// Round half to even without a range limit (the boxes reach 2e32).
double roundSide(double v) { return std::isfinite(v) ? std::nearbyint(v) : 0.0; }

} // namespace

// Builds the controls with absolute mode and the aspect box ticked. ImageContainer is still null
// here, so both side boxes start at 1.
TfrmResize::TfrmResize(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frmResize"));
    setWindowTitle(QStringLiteral("Resize"));

    grpSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *grid = new QGridLayout(grpSettings);

    radResizeByAbsolute = new QRadioButton(QStringLiteral("Resize by absolute value"), grpSettings);
    radResizeByAbsolute->setObjectName(QStringLiteral("radResizeByAbsolute"));
    radResizeByAbsolute->setChecked(true);
    lblWidth = new QLabel(QStringLiteral("Width"), grpSettings);
    lblWidth->setObjectName(QStringLiteral("lblWidth"));
    edtWidth = sizeEdit(grpSettings, "edtWidth", 1, 2e32, 1, 1);
    lblWidthPixels = new QLabel(QStringLiteral("pixels"), grpSettings);
    lblWidthPixels->setObjectName(QStringLiteral("lblWidthPixels"));
    lblHeight = new QLabel(QStringLiteral("Height"), grpSettings);
    lblHeight->setObjectName(QStringLiteral("lblHeight"));
    edtHeight = sizeEdit(grpSettings, "edtHeight", 1, 2e32, 1, 1);
    lblHeightPixels = new QLabel(QStringLiteral("pixels"), grpSettings);
    lblHeightPixels->setObjectName(QStringLiteral("lblHeightPixels"));
    chkAspectRatio = new QCheckBox(QStringLiteral("Maintain aspect ratio"), grpSettings);
    chkAspectRatio->setObjectName(QStringLiteral("chkAspectRatio"));
    chkAspectRatio->setChecked(true);
    radResizeByPercentage = new QRadioButton(QStringLiteral("Resize by percentage"), grpSettings);
    radResizeByPercentage->setObjectName(QStringLiteral("radResizeByPercentage"));
    // Runs from 1 to 10000 percent in steps of 5 and starts at 50.
    edtPercent = oi::tooldlg::numEdit(grpSettings, "edtPercent", 1, 10000, 5, 50);
    lblPercent = new QLabel(QStringLiteral("%"), grpSettings);
    lblPercent->setObjectName(QStringLiteral("lblPercent"));
    radResizeByCommon = new QRadioButton(QStringLiteral("Resize by common dimensions"), grpSettings);
    radResizeByCommon->setObjectName(QStringLiteral("radResizeByCommon"));
    QStringList common;
    for (const auto &s : kCommonSizes)
        common << sizeText(s.first, s.second);
    cmbCommonDimensions = oi::tooldlg::dropDown(grpSettings, "cmbCommonDimensions", common, 0);
    lblResampleMethod = new QLabel(QStringLiteral("Resampling method"), grpSettings);
    lblResampleMethod->setObjectName(QStringLiteral("lblResampleMethod"));
    // The enum value serves as the list index, here 2, so ResampleMethodNames and TResampleMethod
    // must stay in the same order. DoResize casts the index back the same way.
    cmbResampleMethod = oi::tooldlg::dropDown(grpSettings, "cmbResampleMethod", ResampleMethodNames(),
                                              static_cast<int>(TResampleMethod::Bicubic));

    grid->addWidget(radResizeByAbsolute, 0, 0, 1, 4);
    grid->addWidget(lblWidth, 1, 1);
    grid->addWidget(edtWidth, 1, 2);
    grid->addWidget(lblWidthPixels, 1, 3);
    grid->addWidget(lblHeight, 2, 1);
    grid->addWidget(edtHeight, 2, 2);
    grid->addWidget(lblHeightPixels, 2, 3);
    grid->addWidget(chkAspectRatio, 3, 1, 1, 3);
    grid->addWidget(radResizeByPercentage, 4, 0, 1, 4);
    grid->addWidget(edtPercent, 5, 2);
    grid->addWidget(lblPercent, 5, 3);
    grid->addWidget(radResizeByCommon, 6, 0, 1, 4);
    grid->addWidget(cmbCommonDimensions, 7, 1, 1, 3);
    grid->addWidget(lblResampleMethod, 8, 0, 1, 4);
    grid->addWidget(cmbResampleMethod, 9, 1, 1, 3);
    grid->setColumnMinimumWidth(0, 16);

    // btnOK and btnCancel are null until this call, so it has to come before their connections
    // below.
    QHBoxLayout *buttons = oi::okCancelRow(this, btnOK, btnCancel);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(grpSettings);
    outer->addLayout(buttons);

    // The clicked signal reports user clicks, not setChecked calls, which is why ModeEnabling is
    // also called directly at the end of the constructor and on show.
    for (QRadioButton *r : {radResizeByAbsolute, radResizeByPercentage, radResizeByCommon})
        connect(r, &QRadioButton::clicked, this, &TfrmResize::ModeEnabling);
    connect(chkAspectRatio, &QCheckBox::clicked, this, &TfrmResize::AspectRatioClick);
    connect(edtWidth, &TNumEdit::OnUpdated, this, &TfrmResize::WidthUpdated);
    connect(edtHeight, &TNumEdit::OnUpdated, this, &TfrmResize::HeightUpdated);
    connect(btnOK, &QPushButton::clicked, this, &TfrmResize::OKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmResize::reject);
    ModeEnabling();
}

TfrmResize::~TfrmResize() = default;

void TfrmResize::showEvent(QShowEvent *e)
{
    ModeEnabling();
    if (ImageContainer) {
        edtWidth->setFloatValue(ImageContainer->Width());
        edtHeight->setFloatValue(ImageContainer->Height());
    }
    QDialog::showEvent(e);
}

// Enables just the controls of the chosen mode. In percentage mode the side boxes are greyed out,
// yet NewSize still reads their values.
void TfrmResize::ModeEnabling()
{
    const bool absolute = radResizeByAbsolute->isChecked();
    const bool percent = radResizeByPercentage->isChecked();
    oi::tooldlg::setEnabledAll({lblWidth, edtWidth, lblWidthPixels, lblHeight, edtHeight, lblHeightPixels,
                                chkAspectRatio},
                               absolute);
    oi::tooldlg::setEnabledAll({edtPercent, lblPercent}, percent);
    cmbCommonDimensions->setEnabled(radResizeByCommon->isChecked());
}

// Ticking the box keeps the width and makes the height follow it. Unticking changes nothing.
void TfrmResize::AspectRatioClick()
{
    if (!chkAspectRatio->isChecked() || !ImageContainer || ImageContainer->Height() <= 0)
        return;
    // Width over height, so the width is divided by it: for a 1920 x 1080 image a width of 960
    // gives a height of 540. The check above keeps the divisor from being zero.
    const float r = static_cast<float>(ImageContainer->Width()) / static_cast<float>(ImageContainer->Height());
    edtHeight->setFloatValue(static_cast<double>(oi::roundHalfEven(edtWidth->FloatValue() / r)));
}

void TfrmResize::WidthUpdated()
{
    if (!chkAspectRatio->isChecked() || !ImageContainer || ImageContainer->Width() <= 0)
        return;
    // Height over width, the inverse of the ratio in AspectRatioClick: a 1920 x 1080 image gives
    // 0.5625, so a width of 800 sets the height to 450.
    const float f = static_cast<float>(ImageContainer->Height()) / static_cast<float>(ImageContainer->Width());
    edtHeight->setFloatValue(static_cast<double>(oi::roundHalfEven(edtWidth->FloatValue() * f)));
}

void TfrmResize::HeightUpdated()
{
    if (!chkAspectRatio->isChecked() || !ImageContainer || ImageContainer->Height() <= 0)
        return;
    // The ratio is single precision and may be slightly off, as with 1920 / 1080; rounding the
    // product removes that, so a height of 540 still gives 960.
    const float f = static_cast<float>(ImageContainer->Width()) / static_cast<float>(ImageContainer->Height());
    edtWidth->setFloatValue(static_cast<double>(oi::roundHalfEven(edtHeight->FloatValue() * f)));
}

void TfrmResize::NewSize(double &NewWidth, double &NewHeight) const
{
    // The image's own size, or 0 x 0 without an image, remains the answer if no branch below sets
    // another.
    NewWidth = ImageContainer ? ImageContainer->Width() : 0;
    NewHeight = ImageContainer ? ImageContainer->Height() : 0;
    if (radResizeByAbsolute->isChecked()) {
        NewWidth = roundSide(edtWidth->FloatValue());
        NewHeight = roundSide(edtHeight->FloatValue());
    } else if (radResizeByPercentage->isChecked()) {
        const double p = edtPercent->FloatValue();
        // The percentage applies to the box values, not to the image: 641 at 50 percent is 320.5,
        // which rounds to the even 320. At 1 percent a side of 50 becomes 0, which DoResize
        // refuses.
        NewWidth = roundSide(edtWidth->FloatValue() * p / 100);
        NewHeight = roundSide(edtHeight->FloatValue() * p / 100);
    } else if (radResizeByCommon->isChecked()) {
        const int i = cmbCommonDimensions->currentIndex();
        if (i >= 0 && i < static_cast<int>(std::size(kCommonSizes))) {
            NewWidth = kCommonSizes[i].first;
            NewHeight = kCommonSizes[i].second;
        }
    }
}

bool TfrmResize::DoResize()
{
    if (!ImageContainer || !ImageContainer->HasPixels())
        return false;
    double w = 0, h = 0;
    NewSize(w, h);
    // Beyond 32 bits is refused here; what fits but cannot be allocated is
    // refused by the allocation itself.
    const double most = std::numeric_limits<int32_t>::max();
    // Must precede the casts to int, since converting a double outside the int range is undefined.
    // Written as a negated condition, it would also refuse a NaN.
    if (!(w >= 1 && h >= 1 && w <= most && h <= most)) {
        ShowErrorBox(QStringLiteral("The image cannot be resized to ") + sizeText(w, h) + QStringLiteral(" pixels."));
        return false;
    }
    const auto method = static_cast<TResampleMethod>(cmbResampleMethod->currentIndex());
    TFImage result;
    // Missing pixels and sizes below 1 were ruled out above, hence a message about memory. The
    // resize fills a separate image, so ImageContainer is unchanged on failure.
    if (!::ResizeImage(method, static_cast<int>(w), static_cast<int>(h), *ImageContainer, result)) {
        ShowErrorBox(QStringLiteral("Not enough memory to resize the image to ") + sizeText(w, h)
                     + QStringLiteral(" pixels."));
        return false;
    }
    ImageContainer->AdoptImage(result);
    return true;
}

void TfrmResize::OKClick()
{
    // Lives to the end of the function, so FBusy still counts as busy when the dialog is closed
    // below. A second OK during the work does not enter and returns.
    oi::TBusyGuard::Scope busy(FBusy);
    if (!busy.Entered())
        return;
    bool done = false;
    {
        // Cancel stays enabled, so it can still reach reject while events are pumped.
        oi::tooldlg::setEnabledAll({btnOK, grpSettings}, false);
        oi::WaitCursor hourglass;
        if (FBusy.Pump())
            done = DoResize();
        oi::tooldlg::setEnabledAll({btnOK, grpSettings}, true);
        // Restores the greying of the current mode after the whole group was enabled again.
        ModeEnabling();
    }
    // An abort wins even over a finished resize, so the caller then sees a rejected dialog
    // although the image may already be replaced. The base class is called directly because this
    // class's reject would, while busy, merely request the abort again.
    if (FBusy.AbortRequested())
        QDialog::reject();
    else if (done)
        accept();
}

// Cancel, Escape and the window's close button all arrive here.
void TfrmResize::reject()
{
    // A close while OK works only asks it to stop; the dialog closes after.
    if (FBusy.Busy()) {
        FBusy.RequestAbort();
        return;
    }
    QDialog::reject();
}
