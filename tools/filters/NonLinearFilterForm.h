#pragma once
// "Adaptive Filter Denoise": noise level and window size, previewed in the
// main window from the first visible row. OK disables nothing; the worker
// takes no hand-over after it, so a later change or a second OK is ignored.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/filters/NonLinearFilterThread.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;
class TNumEdit;

class TfrmNonLinearFilter : public oi::inplace::TInPlaceToolDialogFor<TfrmNonLinearFilter, TNonLinearFilterThread>
{
public:
    explicit TfrmNonLinearFilter(QWidget *AOwner = nullptr);

    QGroupBox *grpSettings = nullptr;
    QLabel *lblNoise = nullptr;
    QSlider *trkNoise = nullptr;
    TNumEdit *edtNoise = nullptr;
    QLabel *lblRadius = nullptr;
    QComboBox *cmbRadius = nullptr;

    TNonLinearFilterParams Parameters() const;

protected:
};
