/*
 * Lays out an options box with two percentage edits, two lists and the OK and Cancel buttons. It
 * neither loads nor stores settings: the inputs are public members, so the code that opens the box
 * has to fill them beforehand and read them afterwards. The buttons only close the dialog with an
 * accepted or rejected result, and edits made before Cancel stay in the widgets.
 */
#include "ui/dialogs/AutoOptionsForm.h"
#include "widgets/DialogPlacement.h"
#include "widgets/NumEdit.h"
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Both clipping edits share these limits, in percent. The start value 1.0 equals the BlackClip and
// WhiteClip defaults in TAdjustParameters, and even with both at 25 the two add up to only 50.
TNumEdit *clipEdit(QWidget *parent)
{
    auto *e = new TNumEdit(parent);
    e->setMinValue(0.1);
    e->setMaxValue(25);
    e->setIncrement(0.1);
    e->setFloatValue(1.0);
    e->setFixedWidth(60);
    return e;
}

} // namespace

TfrmAutoOptions::TfrmAutoOptions(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Levels and Histogram Options"));
    oi::PlaceDialog(this, oi::TDialogPlacement::Screen);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(281, 336);
    // Starts from the current flags so that the rest of them survive. Changing flags hides a
    // visible window, which does no harm here because the dialog has not been shown yet.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);

    auto *clipGroup = new QGroupBox(QStringLiteral("Auto Colors and Levels Clipping Points"), this);
    auto *clipGrid = new QGridLayout(clipGroup);
    edtBlackClip = clipEdit(clipGroup);
    edtBlackClip->setObjectName(QStringLiteral("edtBlackClip"));
    edtWhiteClip = clipEdit(clipGroup);
    edtWhiteClip->setObjectName(QStringLiteral("edtWhiteClip"));
    clipGrid->addWidget(new QLabel(QStringLiteral("Black clipping point"), clipGroup), 0, 0);
    clipGrid->addWidget(edtBlackClip, 0, 1);
    clipGrid->addWidget(new QLabel(QStringLiteral("%"), clipGroup), 0, 2);
    clipGrid->addWidget(new QLabel(QStringLiteral("White clipping point"), clipGroup), 1, 0);
    clipGrid->addWidget(edtWhiteClip, 1, 1);
    clipGrid->addWidget(new QLabel(QStringLiteral("%"), clipGroup), 1, 2);

    auto *histGroup = new QGroupBox(QStringLiteral("Histogram Options"), this);
    auto *histGrid = new QGridLayout(histGroup);
    cmbHistogramScale = new QComboBox(histGroup);
    cmbHistogramScale->setObjectName(QStringLiteral("cmbHistogramScale"));
    // The order carries meaning: index plus one is the rank, so index 2 is the 3rd highest value.
    // Qt selects the first item added to an empty list, so the box starts at index 0.
    cmbHistogramScale->addItems({QStringLiteral("Highest value"), QStringLiteral("2nd highest value"),
                                 QStringLiteral("3rd highest value"), QStringLiteral("4th highest value"),
                                 QStringLiteral("5th highest value"), QStringLiteral("6th highest value"),
                                 QStringLiteral("7th highest value"), QStringLiteral("8th highest value"),
                                 QStringLiteral("9th highest value"), QStringLiteral("10th highest value")});
    cmbChartStyle = new QComboBox(histGroup);
    cmbChartStyle->setObjectName(QStringLiteral("cmbChartStyle"));
    // Index 0 is overlaid and index 1 mixed; code that goes by the index depends on this order.
    cmbChartStyle->addItems({QStringLiteral("Overlaid channels"), QStringLiteral("Mixed channels")});
    histGrid->addWidget(new QLabel(QStringLiteral("Scale histogram to"), histGroup), 0, 0);
    histGrid->addWidget(cmbHistogramScale, 0, 1);
    histGrid->addWidget(new QLabel(QStringLiteral("Chart style"), histGroup), 1, 0);
    histGrid->addWidget(cmbChartStyle, 1, 1);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    brnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(brnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Created without a parent because addLayout below hands it to the outer layout, which then
    // owns it.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(brnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(clipGroup);
    layout->addWidget(histGroup);
    // Takes up the spare height of the fixed-size window, keeping the groups at the top and the
    // buttons at the bottom.
    layout->addStretch();
    layout->addLayout(buttons);
}
