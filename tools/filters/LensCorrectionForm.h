#pragma once
// "Lens Distortion Correction": correction amount, scale and quality. Nothing
// is drawn until the first control change; previews start at the top row.
// Esc does not close the dialog (its Cancel button is not the cancel button);
// the close box gives Cancel.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/filters/LensCorrectionThread.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;
class TNumEdit;

class TfrmLensCorrection : public oi::inplace::TInPlaceToolDialogFor<TfrmLensCorrection, TLensCorrectionThread>
{
public:
    explicit TfrmLensCorrection(QWidget *AOwner = nullptr);

    QGroupBox *grpSettings = nullptr;
    QLabel *lblCorrection = nullptr;
    QSlider *trkCorrection = nullptr;
    TNumEdit *edtCorrection = nullptr;
    QLabel *lblScale = nullptr;
    QSlider *trkScale = nullptr;
    TNumEdit *edtScale = nullptr;
    QLabel *lblQuality = nullptr;
    QComboBox *cmbQuality = nullptr;

    TLensCorrectionParams Parameters() const;

protected:
    QList<QWidget *> OkDisables() const override;
    void keyPressEvent(QKeyEvent *e) override;
};
