#pragma once
// "Arithmetic Filter": minimum, maximum, median or mean over a square window,
// previewed in the main window from the first visible row.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/filters/ArithmeticFilterThread.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;

class TfrmArithmeticFilter : public oi::inplace::TInPlaceToolDialogFor<TfrmArithmeticFilter, TArithmeticFilterThread>
{
public:
    explicit TfrmArithmeticFilter(QWidget *AOwner = nullptr);

    QGroupBox *grpFilterType = nullptr;
    QButtonGroup *grpFilterTypeItems = nullptr;
    QGroupBox *grpSettings = nullptr;
    QLabel *lblRadius = nullptr;
    QComboBox *cmbRadius = nullptr;

    // What the controls hand over.
    TArithmeticFilterParams Parameters() const;

protected:
    QList<QWidget *> OkDisables() const override;
};
