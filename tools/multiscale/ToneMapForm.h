#pragma once
// "Tone Mapping" (the simple one): Intensity and Adaption, previewed in the
// main window from the first visible row. The edits show the track
// positions scaled; a value typed into one is not previewed but OK reads it.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/multiscale/ToneMapThread.h"

class QGroupBox;
class QLabel;
class QSlider;
class TNumEdit;

class TfrmToneMap : public oi::inplace::TInPlaceToolDialogFor<TfrmToneMap, TToneMapThread>
{
public:
    explicit TfrmToneMap(QWidget *AOwner = nullptr);

    QGroupBox *grpSettings = nullptr;
    QLabel *lblIntensity = nullptr;
    QSlider *trkIntensity = nullptr;
    TNumEdit *edtIntensity = nullptr;
    QLabel *lblContrast = nullptr;
    QSlider *trkContrast = nullptr;
    TNumEdit *edtContrast = nullptr;

    // What the controls hand over.
    TToneMapParams Parameters() const;

protected:
};
