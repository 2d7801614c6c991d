#pragma once
// "Channel Mixer": the weights of red, green and blue and a constant for each
// output channel (or a grey output), previewed in the main window from the
// first visible row.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/filters/ColorMixerThread.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class TNumEdit;

class TfrmChannelMixer : public oi::inplace::TInPlaceToolDialogFor<TfrmChannelMixer, TColorMixerThread>
{
public:
    explicit TfrmChannelMixer(QWidget *AOwner = nullptr);

    QGroupBox *grpOutput = nullptr;
    QRadioButton *chkRedOut = nullptr, *chkGreenOut = nullptr, *chkBlueOut = nullptr, *chkMonochrome = nullptr;
    QGroupBox *grpInput = nullptr;
    QLabel *lblRed = nullptr, *lblGreen = nullptr, *lblBlue = nullptr, *lblConstant = nullptr;
    QSlider *trkRed = nullptr, *trkGreen = nullptr, *trkBlue = nullptr, *trkConstant = nullptr;
    TNumEdit *edtRed = nullptr, *edtGreen = nullptr, *edtBlue = nullptr, *edtConstant = nullptr;
    QLabel *lblTotal = nullptr;
    QPushButton *btnReset = nullptr;
    QGroupBox *grpSettings = nullptr;
    QCheckBox *chkLuminosity = nullptr;

    // The matrix in percent (slider positions).
    const TColorMatrix &Colors() const { return FColors; }
    TColorMixerParams Parameters() const;
    static TColorMatrix DefaultMatrix();

protected:
    QList<QWidget *> OkDisables() const override;

private:
    int SelectedRow() const;
    void ShowSelectedRow();
    void StoreSliders();
    void UpdateTotal();
    void OutputClicked();
    void SliderChanged(bool UpdatesTotal);
    void Reset();

    TColorMatrix FColors{};
    bool FUpdate = false;
    QButtonGroup *FOutputs = nullptr;
};
