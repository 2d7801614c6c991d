#pragma once
// "Resize": the new size as absolute pixels (optionally keeping the aspect
// ratio), as a percentage of the boxes' values or as a common size, and the
// resampling method. OK resamples on the GUI thread into a new image and
// swaps it into ImageContainer only when that worked; the main window takes
// the undo snapshot before and restores it after anything but OK.
//
// A side of 0 (an emptied box, a small percentage), a side beyond 32 bits or
// a size that cannot be allocated is refused with an error box naming the
// size; the dialog then stays open and the image is untouched.
#include "tools/common/BusyGuard.h"
#include <QDialog>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TFImage;
class TNumEdit;

class TfrmResize : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmResize(QWidget *AOwner = nullptr);
    ~TfrmResize() override;

    TFImage *ImageContainer = nullptr; // not owned

    QGroupBox *grpSettings = nullptr;
    QRadioButton *radResizeByAbsolute = nullptr;
    QLabel *lblWidth = nullptr;
    TNumEdit *edtWidth = nullptr;
    QLabel *lblWidthPixels = nullptr;
    QLabel *lblHeight = nullptr;
    TNumEdit *edtHeight = nullptr;
    QLabel *lblHeightPixels = nullptr;
    QCheckBox *chkAspectRatio = nullptr;
    QRadioButton *radResizeByPercentage = nullptr;
    TNumEdit *edtPercent = nullptr;
    QLabel *lblPercent = nullptr;
    QRadioButton *radResizeByCommon = nullptr;
    QComboBox *cmbCommonDimensions = nullptr;
    QLabel *lblResampleMethod = nullptr;
    QComboBox *cmbResampleMethod = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // The size the controls ask for now, rounded half to even in double
    // precision and not yet checked (a box reaches 2e32).
    void NewSize(double &NewWidth, double &NewHeight) const;
    // The resize of OK: true when the image was replaced.
    bool DoResize();

    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void ModeEnabling();
    void AspectRatioClick();
    void WidthUpdated();
    void HeightUpdated();
    void OKClick();

    oi::TBusyGuard FBusy;
};
