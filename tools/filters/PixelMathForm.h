#pragma once
// "Pixel Math": a function and a value for every channel of every pixel,
// previewed in the main window from the first visible row.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/filters/PixelMathThread.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class TNumEdit;

class TfrmPixelMath : public oi::inplace::TInPlaceToolDialogFor<TfrmPixelMath, TPixelMathThread>
{
public:
    explicit TfrmPixelMath(QWidget *AOwner = nullptr);

    QGroupBox *grpFunction = nullptr;
    QButtonGroup *grpFunctionItems = nullptr;
    QGroupBox *grpValue = nullptr;
    QLabel *lblValue = nullptr;
    TNumEdit *edtValue = nullptr;
    QLabel *imgHint = nullptr;

    // What the controls hand over.
    TPixelMathParams Parameters() const;

protected:
};
