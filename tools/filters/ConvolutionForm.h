#pragma once
// "Convolution Filter": a 5 x 5 kernel typed into a grid or picked from
// twelve presets, previewed in the main window from the first visible row.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/filters/ConvolutionFilterThread.h"

#include <array>

class QGroupBox;
class QListWidget;
class TNumEdit;

class TfrmConvolutionFilter : public oi::inplace::TInPlaceToolDialog
{
public:
    explicit TfrmConvolutionFilter(QWidget *AOwner = nullptr);

    QGroupBox *grpFilters = nullptr;
    QListWidget *lstFilters = nullptr;
    QGroupBox *grpKernel = nullptr;
    // edtA1..edtE5: Edits[r][c] is grid row r (A..E) and column c (1..5).
    std::array<std::array<TNumEdit *, 5>, 5> Edits{};
    QPushButton *btnPreview = nullptr;
    QPushButton *btnReset = nullptr;

    // The grid as a kernel (column by column), each edit clamped to its range.
    TConvolutionKernel GridKernel() const;
    // Fills the grid from the preset (no preview of its own).
    void FillGrid(int Item);

protected:
    std::unique_ptr<oi::inplace::TInPlaceWorkerBase> CreateWorker() override;
    bool HandOver(bool Preview) override;
    QList<QWidget *> OkDisables() const override;

private:
    void PresetChosen(int Item);
    void ResetGrid();
};
