#pragma once
// "Tone Mapping": the multiscale tone-mapping dialog. Five settings over a
// section preview; the worker (TToneMapMSThread) takes the whole image's
// luminance statistics at its first job, computes the base layer of the
// section, and each setting change reruns only the processing (once per
// drag, when the thumb is let go). OK computes the whole image's base,
// processes it in place, writes the image and closes.
#include "tools/multiscale/ToneMapDialog.h"
#include "tools/multiscale/ToneMapMSThread.h"

class TfrmMSToneMapping : public TToneMapDialogFrame
{
    Q_OBJECT
public:
    explicit TfrmMSToneMapping(QWidget *AOwner = nullptr);
    ~TfrmMSToneMapping() override;

    QGroupBox *grpSettings = nullptr;
    QLabel *lblExposure = nullptr;
    QSlider *trkExposure = nullptr;
    TNumEdit *edtExposure = nullptr;
    QLabel *lblGamma = nullptr;
    QSlider *trkGamma = nullptr;
    TNumEdit *edtGamma = nullptr;
    QLabel *lblSaturation = nullptr;
    QSlider *trkSaturation = nullptr;
    TNumEdit *edtSaturation = nullptr;
    QLabel *lblD1 = nullptr;
    QSlider *trkD1 = nullptr;
    TNumEdit *edtD1 = nullptr;
    QLabel *lblBlackpoint = nullptr;
    QSlider *trkBlackpoint = nullptr;
    TNumEdit *edtBlackpoint = nullptr;

    // The gamma track: 10^(position / 1000) / 10 (0.1 at 0, 1 at 1000, 10 at
    // 2000), and back: 1000 log10(10 x value) rounded, values below 0.1 at 0.
    static double GammaOfPosition(int Position);
    static int PositionOfGamma(double Gamma);

    // The five settings as the worker receives them: the edits' values, the
    // black point divided by 100.
    TToneMapSettings Settings() const;
    TToneMapMSThread *ToneMapThread() const { return static_cast<TToneMapMSThread *>(Worker()); }

protected:
    QList<QWidget *> ToolControlGroups() const override;
    std::unique_ptr<oi::job::PersistentWorkerBase> CreateDialogWorker() override;
    bool HandOver(TToneMapProcess Task, TDataContainerRGB &Source, bool Preview) override;
};
