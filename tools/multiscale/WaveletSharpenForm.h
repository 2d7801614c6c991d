#pragma once
// "Wavelet Sharpen": five detail gains and "Suppress halos". The layers are
// computed when the dialog opens, with the settings, OK and Cancel disabled
// and a progress bar showing; once they are ready every change previews in
// the main window from the first visible row. When the layers cannot be
// computed the dialog says so and only Cancel (or the close box) is left.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/multiscale/WaveletSharpenThread.h"

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class TNumEdit;

class TfrmWaveletSharpen : public oi::inplace::TInPlaceToolDialogFor<TfrmWaveletSharpen, TWaveletSharpenThread>
{
public:
    explicit TfrmWaveletSharpen(QWidget *AOwner = nullptr);

    QGroupBox *grpSettings = nullptr;
    QLabel *lblVerySmallDetail = nullptr, *lblSmallDetail = nullptr, *lblMediumDetail = nullptr,
           *lblLargeDetail = nullptr, *lblVeryLargeDetail = nullptr;
    QSlider *trkVerySmallDetail = nullptr, *trkSmallDetail = nullptr, *trkMediumDetail = nullptr,
            *trkLargeDetail = nullptr, *trkVeryLargeDetail = nullptr;
    TNumEdit *edtVerySmallDetail = nullptr, *edtSmallDetail = nullptr, *edtMediumDetail = nullptr,
             *edtLargeDetail = nullptr, *edtVeryLargeDetail = nullptr;
    QCheckBox *chkSuppressHalos = nullptr;
    QPushButton *btnReset = nullptr;
    QProgressBar *pgbProgress = nullptr;

    // What the controls hand over.
    TWaveletSharpenParams Parameters() const;

protected:
    bool HandOver(bool Preview) override;
    bool HandleToolMessage(const oi::OIMessageEvent &Message) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    std::array<QSlider *, 5> Tracks() const;
    std::array<TNumEdit *, 5> Edits() const;
    void SetSettingsEnabled(bool Enabled);

    bool FLayersFailed = false;
};
