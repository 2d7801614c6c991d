#pragma once
// "Deconvolution - Deblurring": a method, a blur kernel and its size, watched
// on the section preview, kept as presets, run over a batch of files. Every
// preview and every full run is one TDeconvolutionThread.
#include "tools/deconvolution/DeconvolutionThread.h"
#include "tools/deconvolution/KernelListFrame.h"

class QCheckBox;
class QRadioButton;
class QSlider;
class QTabWidget;
class TNumEdit;

class TfrmDeconvolution : public TKernelListFrame
{
    Q_OBJECT
public:
    explicit TfrmDeconvolution(QWidget *AOwner = nullptr);
    ~TfrmDeconvolution() override;

    // Method items in dialog order (also the preset and registry index).
    enum { METHOD_WIENER = 0, METHOD_CLS = 1, METHOD_LUCY_RICHARDSON = 2, METHOD_TOTAL_VARIATION = 3 };
    // Kernel items.
    enum { KERNEL_GAUSSIAN = 0, KERNEL_OUT_OF_FOCUS = 1, KERNEL_MOTION = 2 };

    QTabWidget *PageControl1 = nullptr;
    QLabel *lblIterations = nullptr;
    QSlider *trkIterations = nullptr;
    TNumEdit *edtIterations = nullptr;
    QLabel *lblPSFWidth = nullptr;
    QSlider *trkPSFCurveWidth = nullptr;
    TNumEdit *edtPSFCurveWidth = nullptr;
    QLabel *lblPSFAngle = nullptr;
    QSlider *trkPSFAngle = nullptr;
    TNumEdit *edtPSFAngle = nullptr;
    QLabel *lblWienerSmoothing = nullptr;
    QSlider *trkWienerSmoothing = nullptr;
    TNumEdit *edtWienerSmoothing = nullptr;
    QGroupBox *grpOtherSettings = nullptr;
    QCheckBox *chkWienerAutoUpdate = nullptr;
    QCheckBox *chkDering = nullptr;


    // The worker parameters the controls give now.
    TDeconvolutionParameters ParametersFromControls(bool Preview) const;

    void StartDeconvolution(bool Preview);
    void UpdateMethodControls();
    void DrawPSFPreview();
    void SaveRegistrySettings();

protected:
    void InitialiseTool() override;
    int ProgressMaximum(TRunKind Kind) const override;
    std::unique_ptr<oi::WorkerThread> CreateWorker(TRunKind Kind, TFImage &Source, const TRect &Area) override;
    void HandleProgressMessage(const oi::OIMessageEvent &Message) override;
    oi::Bitmap24Ptr TakePreviewBitmap(oi::WorkerThread &Worker) override;
    bool CopyResultToImage(oi::WorkerThread &Worker, TFImage &Dest) override;
    void AutoPreviewAfterDrag() override;
    QList<QWidget *> ToolControlGroups() const override;
    void ControlsEnabled(bool Enabled) override;
    void SaveSettings() override;
    QString PresetFolderName() const override;
    TDeconvolutionPreset DefaultDeconvolutionPreset() const override;
    void SetControlsFromPreset(const TDeconvolutionPreset &Preset) override;
    void FillPreset(TDeconvolutionPreset &Preset) const override;

    // A new worker of Width x Height; tests put a stand-in here.
    virtual std::unique_ptr<TDeconvolutionThread> MakeWorker(int Width, int Height);

private:
    void CreateToolControls();
    void UpdateMethodControlStates();
    bool WienerAutoUpdate() const;
    void AutoUpdateRuleA();
    void AutoUpdateRuleB();

    void trkIterationsChange();
    void trkPSFCurveWidthChange();
    void trkPSFAngleChange();
    void trkWienerSmoothingChange();
    void grpPSFTypeClick() override;
    void grpDeconvolutionMethodClick() override;
};
