/*
 * Builds a fixed-size dialog with a threading check box and a background colour swatch, and holds
 * the picked colour in memory. The colour button runs a child colour dialog; an accepted choice is
 * stored in FBGColor and painted into the swatch label, while a cancelled one changes neither. OK
 * and Cancel only set the dialog's result, so the widgets and the colour keep their state for as
 * long as the dialog object lives.
 */
#include "ui/dialogs/PreferencesForm.h"
#include "widgets/DialogButtons.h"
#include "widgets/DialogPlacement.h"
#include <QBoxLayout>
#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

TfrmPreferences::TfrmPreferences(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPreferences"));
    setWindowTitle(QStringLiteral("Ondrel Image Preferences"));
    oi::PlaceDialog(this, oi::TDialogPlacement::MainWindow);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(321, 264);

    auto *outer = new QVBoxLayout(this);
    auto *grpThreading = new QGroupBox(QStringLiteral("Threading"), this);
    auto *tl = new QVBoxLayout(grpThreading);
    chkUseThreading = new QCheckBox(QStringLiteral("Use multi-threading where possible"), grpThreading);
    chkUseThreading->setObjectName(QStringLiteral("chkUseThreading"));
    chkUseThreading->setChecked(true);
    tl->addWidget(chkUseThreading);
    outer->addWidget(grpThreading);

    auto *grpColors = new QGroupBox(QStringLiteral("Colors"), this);
    auto *cl = new QHBoxLayout(grpColors);
    imgBG = new QLabel(grpColors);
    imgBG->setObjectName(QStringLiteral("imgBG"));
    imgBG->setFixedSize(32, 32);
    // The swatch starts out white, but FBGColor stays an invalid QColor until a colour is
    // accepted. A caller of BackgroundColor() has to check isValid() before using the result.
    QPixmap swatch(32, 32);
    swatch.fill(Qt::white);
    imgBG->setPixmap(swatch);
    btnFormBackgroundColor = new QPushButton(QStringLiteral("Background Color"), grpColors);
    btnFormBackgroundColor->setObjectName(QStringLiteral("btnFormBackgroundColor"));
    cl->addWidget(imgBG);
    cl->addWidget(btnFormBackgroundColor);
    cl->addStretch(1);
    outer->addWidget(grpColors);
    outer->addStretch(1);

    outer->addLayout(oi::okCancelRow(this, btnOK, btnCancel));

    dlgColor = new QColorDialog(this);
    dlgColor->setObjectName(QStringLiteral("dlgColor"));
    dlgColor->setOption(QColorDialog::DontUseNativeDialog, true);

    connect(btnFormBackgroundColor, &QPushButton::clicked, this, &TfrmPreferences::btnFormBackgroundColorClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmPreferences::btnCancelClick);
}

TfrmPreferences::~TfrmPreferences() = default;

void TfrmPreferences::btnFormBackgroundColorClick()
{
    if (dlgColor->exec() != QDialog::Accepted)
        return;
    FBGColor = dlgColor->selectedColor();
    // The new pixmap takes the label's size, which the constructor fixed at 32 x 32, so it covers
    // the old swatch exactly.
    QPixmap swatch(imgBG->size());
    swatch.fill(FBGColor);
    imgBG->setPixmap(swatch);
}

void TfrmPreferences::btnCancelClick()
{
    reject();
}
