#pragma once
// "Micro Contrast": one strength, previewed in the main window from row 1
// whatever part of the image is visible. Holding "View previous state" shows
// the image as it was before the tool.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/multiscale/MicroContrastThread.h"

class QGroupBox;
class QLabel;
class QSlider;
class QToolButton;
class TNumEdit;

class TfrmMicroContrast : public oi::inplace::TInPlaceToolDialogFor<TfrmMicroContrast, TMicroContrastThread>
{
public:
    explicit TfrmMicroContrast(QWidget *AOwner = nullptr);

    QGroupBox *grpSettings = nullptr;
    QLabel *lblStrength = nullptr;
    QSlider *trkStrength = nullptr;
    TNumEdit *edtStrength = nullptr;
    QToolButton *btnPreviousState = nullptr;

    // What the controls hand over.
    TMicroContrastParams Parameters() const;

protected:
    QList<QWidget *> OkDisables() const override;
};
