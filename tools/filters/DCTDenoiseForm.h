#pragma once
// "Denoise": DCT denoising with a luminance and a chrominance threshold and
// two patch sizes. "Do Preview" denoises the section, OK the whole image in
// place; nothing runs on its own. Every run is one TDCTDenoiseThread.
#include "tools/common/SectionPreviewFrame.h"
#include "tools/filters/DenoiseThread.h"

class QButtonGroup;
class QLabel;
class QSlider;
class TNumEdit;

class TfrmDCTDenoise : public TSectionPreviewFrame
{
    Q_OBJECT
public:
    explicit TfrmDCTDenoise(QWidget *AOwner = nullptr);
    ~TfrmDCTDenoise() override;

    // Items of "Quality".
    enum { QUALITY_STANDARD, QUALITY_HIGH };

    QGroupBox *grpNoiseSettings = nullptr;
    QLabel *lblLumaSigma = nullptr;
    QSlider *trkLumaSigma = nullptr;
    TNumEdit *edtSigma = nullptr;
    QLabel *lblChromaSigma = nullptr;
    QSlider *trkChromaSigma = nullptr;
    TNumEdit *edtChromaSigma = nullptr;
    QGroupBox *grpQuality = nullptr;
    QButtonGroup *grpQualityItems = nullptr;

    // The worker parameters the controls give now (without bitmap and area).
    TDCTDenoiseParameters ParametersFromControls(bool Preview) const;

protected:
    void InitialiseTool() override {}
    int ProgressMaximum(TRunKind Kind) const override;
    std::unique_ptr<oi::WorkerThread> CreateWorker(TRunKind Kind, TFImage &Source, const TRect &Area) override;
    void HandleProgressMessage(const oi::OIMessageEvent &Message) override;
    oi::Bitmap24Ptr TakePreviewBitmap(oi::WorkerThread &Worker) override;
    bool CopyResultToImage(oi::WorkerThread &Worker, TFImage &Dest) override;

private:
    void CreateToolControls();
};
