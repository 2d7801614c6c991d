#pragma once
// "Remove Camera Shake": estimates the blur kernel of a shaken camera from a
// grey square of the preview section ("Analyze Blur", one
// TCameraShakeThread per estimation), or takes it from a bitmap file or the
// clipboard, and removes it with the non-blind deconvolution worker (one
// TCameraShakeDeconvolutionThread per preview or full run). A finished
// estimation starts a preview by itself. The last values live in section
// RemoveCameraShake of the settings file, written only when the dialog
// closes with OK.
#include "tools/deconvolution/CameraShakeDeconvolutionThread.h"
#include "tools/deconvolution/CameraShakeThread.h"
#include "tools/common/SectionPreviewFrame.h"

class QCheckBox;
class QSlider;
class QTabWidget;
class TNumEdit;

class TfrmCameraShake : public TSectionPreviewFrame
{
    Q_OBJECT
public:
    explicit TfrmCameraShake(QWidget *AOwner = nullptr);
    ~TfrmCameraShake() override;

    // Item indices (also the stored values).
    enum { METHOD_FASTER = 0, METHOD_HIGHER_QUALITY = 1 };

    static constexpr const char *SettingsSection = "RemoveCameraShake";
    // Size of the preview bitmaps and the largest section.
    static constexpr int PreviewWidth = 500;
    static constexpr int PreviewHeight = 500;
    // Side of the kernel picture.
    static constexpr int KernelPictureSize = 200;
    // Below this shorter side no kernel can be estimated.
    static constexpr int MinAnalyzeSide = 10;

    // ---- Controls (named as in the form)
    QTabWidget *pgcSettings = nullptr;
    QSlider *trkSize = nullptr;
    TNumEdit *edtSize = nullptr;
    QSlider *trkRegularization = nullptr;
    TNumEdit *edtRegularization = nullptr;
    QSlider *trkIterations = nullptr;
    TNumEdit *edtIterations = nullptr;
    QComboBox *cmbPreprocessing = nullptr;
    QCheckBox *chkAggressive = nullptr;
    QCheckBox *chkUpdate = nullptr;
    QComboBox *cmbDeconvolutionMethod = nullptr;
    QComboBox *cmbDeconvolutionType = nullptr;
    QComboBox *cmbSharpness = nullptr;
    QLabel *lblSmoothing = nullptr;
    QSlider *trkSmoothing = nullptr;
    TNumEdit *edtSmoothing = nullptr;
    QCheckBox *chkRemoveArtifacts = nullptr;
    QGroupBox *grpBlurKernel = nullptr;
    QLabel *imgBlurKernel = nullptr;
    QToolButton *btnOpenBlurKernel = nullptr;
    QToolButton *btnSaveBlurKernel = nullptr;
    QToolButton *btnClipboardCopyKernel = nullptr;
    QToolButton *btnClipboardPasteKernel = nullptr;
    QCheckBox *chkFalseColor = nullptr;
    QPushButton *btnAnalyze = nullptr;
    // btnPreview of the frame is "Update Preview" (btnUpdateDeconvolution).

    // ---- State, for tests
    bool BlurKernelRunning() const { return FBlurKernelRunning; }
    bool ValidBlurKernel() const { return FValidBlurKernel; }
    const TFFTDataContainer *BlurKernel() const { return FBlurKernel.get(); }
    oi::Bitmap24Ptr BlurKernelBitmap() const { return FBlurKernelBitmap; }
    TCameraShakeThread *BlurKernelThread() const { return FBlurKernelThread.get(); }
    // The side of the grey square "Analyze Blur" estimates from: min(W, H, 500).
    int AnalysisSquareSide() const;
    // What the controls give now.
    TShakeParameters EstimationParameters() const;
    CameraShakeDeconvolution::TNonBlindParameters DeconvolutionParameters(bool Preview) const;

    // ---- Operations (the buttons)
    void AnalyzeBlurKernel();
    void StartDeconvolution(bool Preview);
    void LoadBlurKernelFromFile(const QString &FileName);
    void SaveBlurKernelToFile(const QString &FileName);
    void CopyBlurKernel();
    void PasteBlurKernel();
    void DrawBlurKernel();
    void LoadSettings();

    // The file dialogs; tests replace them. Empty = cancelled.
    std::function<QString()> AskOpenFile;
    std::function<QString()> AskSaveFile;

    void done(int r) override;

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
    // The worker of one "Analyze Blur" on a Side x Side square, not started
    // (tests supply one they can hold).
    virtual std::unique_ptr<TCameraShakeThread> CreateBlurKernelThread(int Side);

private:
    void CreateToolControls();
    void ShakeMessage(const oi::OIMessageEvent &Message);
    void KernelDone(intptr_t LParam);
    void StopBlurKernelThread();
    void ShowKernelPicture(const oi::Bitmap24Ptr &Picture);
    // Takes a kernel read from a picture: checks it against the image, sets
    // the size track, draws it and makes it valid. False (with its box shown)
    // when refused.
    bool TakeKernel(const QImage &Picture);
    void UpdatePasteButton();
    void UpdateSmoothingControls();
    bool ImageTooSmall() const;
    bool Idle() const;

    std::unique_ptr<TFFTDataContainer> FBlurKernel;
    oi::Bitmap24Ptr FBlurKernelBitmap;
    bool FValidBlurKernel = false;
    std::unique_ptr<TCameraShakeThread> FBlurKernelThread;
    bool FBlurKernelRunning = false;
    bool FClosingShake = false;
    bool FControlsOff = false;
};
