#pragma once
// "Color Temperature": the colour of a black-body light of 2500 to 10000 K
// laid over the image with its luminance kept, previewed in the main window
// from the first visible row.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/filters/ColorTempThread.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QSlider;
class TNumEdit;

class TfrmColorTemp : public oi::inplace::TInPlaceToolDialogFor<TfrmColorTemp, TColorTempThread>
{
public:
    explicit TfrmColorTemp(QWidget *AOwner = nullptr);

    QGroupBox *grpSettings = nullptr;
    QLabel *lblTemp = nullptr;
    QLabel *lblK = nullptr;
    QSlider *trkTemp = nullptr;
    TNumEdit *edtTemp = nullptr;
    QLabel *imgGradient = nullptr;
    QGroupBox *grpMethod = nullptr;
    QButtonGroup *grpMethodItems = nullptr;

    TColorTempParams Parameters() const;

protected:
    QList<QWidget *> OkDisables() const override;
};
