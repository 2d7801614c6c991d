#pragma once
// "Color Balance": three sliders (cyan-red, magenta-green, yellow-blue) for
// each of the shadows, midtones and highlights, previewed in the main window
// from the first visible row.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/filters/ColorBalanceThread.h"
#include <array>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class TNumEdit;

class TfrmColorBalance : public oi::inplace::TInPlaceToolDialogFor<TfrmColorBalance, TColorBalanceThread>
{
public:
    explicit TfrmColorBalance(QWidget *AOwner = nullptr);

    QGroupBox *grpTonalRange = nullptr;
    QRadioButton *radShadows = nullptr;
    QRadioButton *radMidtones = nullptr;
    QRadioButton *radHighlights = nullptr;
    QGroupBox *grpSettings = nullptr;
    QSlider *trkRed = nullptr, *trkGreen = nullptr, *trkBlue = nullptr;
    TNumEdit *edtRed = nullptr, *edtGreen = nullptr, *edtBlue = nullptr;
    QLabel *imgRed = nullptr, *imgGreen = nullptr, *imgBlue = nullptr;
    QCheckBox *chkLuminance = nullptr;
    QPushButton *btnReset = nullptr;

    // The slider positions: shadows red, green, blue, midtones..., highlights...
    const std::array<float, 9> &Colors() const { return FColors; }
    // What the controls hand over.
    TColorBalanceParams Parameters() const;

protected:
    QList<QWidget *> OkDisables() const override;

private:
    int SelectedRange() const;
    void ShowRange();
    void SliderChanged();
    void Reset();

    std::array<float, 9> FColors{};
    bool FUpdate = true;
    QButtonGroup *FRanges = nullptr;
};
