/*
 * Lays out a dialog with one strength setting and a hold-to-compare button, and hands the setting
 * to the worker as its parameters. A slider change requests a preview, while Parameters reads the
 * number from the edit field, so the two controls have to be paired to show one value. The compare
 * button changes no setting; it only broadcasts messages about what is displayed.
 */
#include "tools/multiscale/MicrocontrastForm.h"
#include "platform/Messaging.h"
#include "tools/common/ToolControls.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

using namespace oi::tooldlg;

TfrmMicroContrast::TfrmMicroContrast(QWidget *AOwner)
    : TInPlaceToolDialogFor(AOwner, {QStringLiteral("Micro Contrast"), QSize(329, 185), oi::WM_MICRO_CONTRAST_DONE})
{
    // Qt frees these widgets through their parents, so the dialog needs no cleanup of its own.
    grpSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *grid = new QGridLayout(grpSettings);
    addSettingRows(grid, grpSettings,
                   {{lblStrength, trkStrength, edtStrength, "Strength", "Strength", 0, 100, 5, 0, 0.0, 100.0, 1.0,
                     0.0}});
    btnPreviousState = new QToolButton(grpSettings);
    btnPreviousState->setObjectName(QStringLiteral("btnPreviousState"));
    btnPreviousState->setAutoRaise(true);
    btnPreviousState->setToolTip(QStringLiteral("View previous state"));
    btnPreviousState->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    grid->addWidget(btnPreviousState, 1, 2);
    Body()->addWidget(grpSettings);

    pairTrackAndEdit(this, trkStrength, edtStrength, TEditCommit::RunsTrackHandler);
    // Passing this as the context ties the connection to the dialog, so Qt drops it when the
    // dialog is destroyed.
    connect(trkStrength, &QSlider::valueChanged, this, [this] { UpdatePreview(); });
    // The main window shows the unadjusted image while the button is held,
    // the display bitmap with the preview again when it is released.
    connect(btnPreviousState, &QToolButton::pressed, this,
            [] { oi::BroadcastMessage(oi::WM_SHOW_ORIGINAL, 0, 0); });
    connect(btnPreviousState, &QToolButton::released, this,
            [] { oi::BroadcastMessage(oi::WM_REDRAW_DISPLAY, 0, 0); });
}

TMicroContrastParams TfrmMicroContrast::Parameters() const
{
    return TMicroContrastParams{static_cast<float>(edtStrength->FloatValue())};
}

QList<QWidget *> TfrmMicroContrast::OkDisables() const { return {trkStrength, edtStrength}; }
