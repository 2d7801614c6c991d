/*
 * Builds the dialog that picks one function and one number, and turns the two controls into a
 * TPixelMathParams snapshot. Both controls call UpdatePreview on a change, and Parameters reads
 * their state afresh on each call, so the form keeps no copy of the settings.
 */
#include "tools/filters/PixelMathForm.h"
#include "tools/common/ToolControls.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>

TfrmPixelMath::TfrmPixelMath(QWidget *AOwner)
    : TInPlaceToolDialogFor(AOwner, {QStringLiteral("Pixel Math"), QSize(190, 342), oi::WM_PIXEL_MATH_DONE})
{
    grpFunction = new QGroupBox(QStringLiteral("Function"), this);
    grpFunction->setObjectName(QStringLiteral("grpFunction"));
    // The captions must stay in the order of TPixelMathType, because Parameters casts the checked
    // index straight to that enum: index 4, the log entry, becomes pmLog.
    grpFunctionItems = oi::tooldlg::radioGroup(
        grpFunction,
        {QStringLiteral("Add"), QStringLiteral("Subtract"), QStringLiteral("Multiply"), QStringLiteral("Divide"),
         QStringLiteral("Log(1 + Pixel) * Value"), QStringLiteral("Square Root")},
        0);
    Body()->addWidget(grpFunction);

    grpValue = new QGroupBox(QStringLiteral("Value"), this);
    grpValue->setObjectName(QStringLiteral("grpValue"));
    auto *row = new QHBoxLayout(grpValue);
    lblValue = new QLabel(QStringLiteral("Value"), grpValue);
    lblValue->setObjectName(QStringLiteral("lblValue"));
    edtValue = oi::tooldlg::numEdit(grpValue, "edtValue", 0.0, 2e32, 0.05, 0.0);
    edtValue->setFixedWidth(80);
    imgHint = new QLabel(grpValue);
    imgHint->setObjectName(QStringLiteral("imgHint"));
    imgHint->setFixedSize(16, 16);
    imgHint->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    imgHint->setToolTip(QStringLiteral("The pixel values in the image range from 0 to 1"));
    row->addWidget(lblValue);
    row->addWidget(edtValue);
    row->addWidget(imgHint);
    row->addStretch(1);
    Body()->addWidget(grpValue);

    // idClicked fires for clicks, not when code checks a button, so a selection made by code needs
    // its own UpdatePreview call.
    connect(grpFunctionItems, &QButtonGroup::idClicked, this, [this](int) { UpdatePreview(); });
    connect(edtValue, &TNumEdit::OnUpdated, this, [this] { UpdatePreview(); });
}

TPixelMathParams TfrmPixelMath::Parameters() const
{
    TPixelMathParams p;
    p.MathType = static_cast<TPixelMathType>(oi::tooldlg::checkedIndex(grpFunctionItems));
    // A value of 0 is passed on as it is, even for Divide; PixelMathRunValue replaces it when a
    // run is prepared.
    p.Value = static_cast<float>(edtValue->FloatValue());
    return p;
}
