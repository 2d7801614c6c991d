#pragma once
// "Remove Focus Blur": a synthetic blur kernel (out of focus, Gaussian,
// exponential, Cauchy or Lorentzian, with a size) removed by the non-blind
// deconvolution worker, "Faster" (hyper-Laplacian) or "Higher quality"
// (robust). Every preview and every full run is one
// TCameraShakeDeconvolutionThread. Nothing is computed until the user asks.
// The last values live in section RemoveFocusBlur of the settings file,
// written only when the dialog closes with OK. Esc does not close it.
#include "core/PSFDataContainer.h"
#include "tools/deconvolution/CameraShakeDeconvolutionThread.h"
#include "tools/common/SectionPreviewFrame.h"

class QCheckBox;
class QSlider;
class TNumEdit;

class TfrmNonBlindDeconvolution : public TSectionPreviewFrame
{
    Q_OBJECT
public:
    explicit TfrmNonBlindDeconvolution(QWidget *AOwner = nullptr);
    ~TfrmNonBlindDeconvolution() override;

    // Item indices (also the stored values).
    enum { KERNEL_OUT_OF_FOCUS = 0, KERNEL_GAUSSIAN, KERNEL_EXPONENTIAL, KERNEL_CAUCHY, KERNEL_LORENTZIAN };
    enum { METHOD_FASTER = 0, METHOD_HIGHER_QUALITY = 1 };

    // The settings file section.
    static constexpr const char *SettingsSection = "RemoveFocusBlur";
    // Side of the kernel picture.
    static constexpr int PSFPictureSize = 85;
    // Largest kernel side: min(image side, 100).
    static constexpr int MaxKernelSize = 100;

    QGroupBox *grpBlurKernelSettings = nullptr;
    QLabel *lblPSFType = nullptr;
    QComboBox *cmbPSFType = nullptr;
    QLabel *lblPSFCurveWidth = nullptr;
    QSlider *trkPSFCurveWidth = nullptr;
    TNumEdit *edtPSFCurveWidth = nullptr;
    QLabel *imgPSF = nullptr;
    QGroupBox *grpDeconvolutionSettings = nullptr;
    QLabel *lblDeconvolutionMethod = nullptr;
    QComboBox *cmbDeconvolutionMethod = nullptr;
    QLabel *lblSharpness = nullptr;
    QComboBox *cmbSharpness = nullptr;
    QLabel *lblDeconvolutionType = nullptr;
    QComboBox *cmbDeconvolutionType = nullptr;
    QLabel *lblSmoothing = nullptr;
    QSlider *trkSmoothing = nullptr;
    TNumEdit *edtSmoothing = nullptr;
    QCheckBox *chkSuppressHalos = nullptr;

    // What the controls give now.
    CameraShakeDeconvolution::TNonBlindParameters ParametersFromControls(bool Preview) const;
    TPSFType PSFTypeFromControls() const;
    // The kernel for an image of Width x Height: min(W, 100) x min(H, 100),
    // its peak in the middle; null when CreatePSF refused (logged).
    std::unique_ptr<TFFTDataContainer> CreateBlurKernel(int ImageWidth, int ImageHeight) const;

    // "Update Preview" (true) and "OK" (false).
    void StartDeconvolution(bool Preview);
    void LoadSettings();
    void DrawPSFPreview();

protected:
    void InitialiseTool() override;
    int ProgressMaximum(TRunKind Kind) const override;
    std::unique_ptr<oi::WorkerThread> CreateWorker(TRunKind Kind, TFImage &Source, const TRect &Area) override;
    void HandleProgressMessage(const oi::OIMessageEvent &Message) override;
    oi::Bitmap24Ptr TakePreviewBitmap(oi::WorkerThread &Worker) override;
    bool CopyResultToImage(oi::WorkerThread &Worker, TFImage &Dest) override;
    QList<QWidget *> ToolControlGroups() const override;
    void ControlsEnabled(bool Enabled) override;
    void SaveSettings() override;

    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void CreateToolControls();
    void UpdateSmoothingControls();
    void trkPSFCurveWidthChange();
    void trkSmoothingChange();

    // The settings controls were switched off for a run that has not ended.
    bool FControlsOff = false;
};
