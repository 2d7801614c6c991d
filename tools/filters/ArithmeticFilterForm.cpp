/*
 * Lets the user pick a filter type and a window size and turns them into the worker's parameters.
 * The constructor builds both groups and then connects them, so each user choice calls
 * UpdatePreview. Parameters reads the controls afresh on every call, so no copy of the settings
 * has to be kept in step.
 */
#include "tools/filters/ArithmeticFilterForm.h"
#include "tools/common/ToolControls.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

TfrmArithmeticFilter::TfrmArithmeticFilter(QWidget *AOwner)
    : TInPlaceToolDialogFor(AOwner, {QStringLiteral("Arithmetic Filter"), QSize(309, 271), oi::WM_ARITHMETIC_FILTER_DONE})
{
    grpFilterType = new QGroupBox(QStringLiteral("FilterType"), this);
    grpFilterType->setObjectName(QStringLiteral("grpFilterType"));
    grpFilterTypeItems = oi::tooldlg::radioGroup(
        grpFilterType,
        {QStringLiteral("Minimum"), QStringLiteral("Maximum"), QStringLiteral("Median"), QStringLiteral("Mean")}, 0);
    Body()->addWidget(grpFilterType);

    grpSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *row = new QHBoxLayout(grpSettings);
    lblRadius = new QLabel(QStringLiteral("Filter window size"), grpSettings);
    lblRadius->setObjectName(QStringLiteral("lblRadius"));
    QStringList sizes;
    for (int side = 3; side <= 15; side += 2)
        sizes << QStringLiteral("%1 x %1 pixels").arg(side);
    cmbRadius = oi::tooldlg::dropDown(grpSettings, "cmbRadius", sizes, 0);
    row->addWidget(lblRadius);
    row->addWidget(cmbRadius, 1);
    Body()->addWidget(grpSettings);

    // Connected after the lists are filled, so the initial selections start no preview.
    connect(grpFilterTypeItems, &QButtonGroup::idClicked, this, [this](int) { UpdatePreview(); });
    connect(cmbRadius, &QComboBox::currentIndexChanged, this, [this](int) { UpdatePreview(); });
}

TArithmeticFilterParams TfrmArithmeticFilter::Parameters() const
{
    TArithmeticFilterParams p;
    // The button order must match the enum's values.
    p.FilterType = static_cast<TArithmeticFilterType>(oi::tooldlg::checkedIndex(grpFilterTypeItems));
    // Radius carries the full side, which the filter halves itself: index 2 gives 7, hence 3
    // pixels each way. No selection (-1) gives 3.
    p.Radius = 3 + 2 * std::max(0, cmbRadius->currentIndex());
    return p;
}

QList<QWidget *> TfrmArithmeticFilter::OkDisables() const
{
    // Disabling a group box also disables its children.
    return {grpFilterType, grpSettings};
}
