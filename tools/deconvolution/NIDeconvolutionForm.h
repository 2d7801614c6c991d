#pragma once
// "Smart Deconvolution": a blur kernel, its size (and angle for motion blur)
// and a strength, watched on a live preview of the section; OK deconvolves
// the whole image in place. Presets and batch runs come with the frame.
// Every run is one TNIDeconvolutionThread working in place on an image: a
// 500 x 500 copy of the section, the image itself, or the batch file's image.
#include "tools/deconvolution/NIDeconvolutionThread.h"
#include "tools/deconvolution/KernelListFrame.h"

class QSlider;
class TNumEdit;

class TfrmNIDeconvolution : public TKernelListFrame
{
    Q_OBJECT
public:
    explicit TfrmNIDeconvolution(QWidget *AOwner = nullptr);
    ~TfrmNIDeconvolution() override;

    // Items of the kernel list.
    enum { KERNEL_GAUSSIAN, KERNEL_EXPONENTIAL, KERNEL_LORENTZIAN, KERNEL_CAUCHY, KERNEL_OUT_OF_FOCUS, KERNEL_MOTION };

    QLabel *lblPSFWidth = nullptr;
    QSlider *trkPSFCurveWidth = nullptr;
    TNumEdit *edtPSFCurveWidth = nullptr;
    QLabel *lblPSFAngle = nullptr;
    QSlider *trkPSFAngle = nullptr;
    TNumEdit *edtPSFAngle = nullptr;
    QLabel *lblStrength = nullptr;
    QSlider *trkStrength = nullptr;
    TNumEdit *edtStrength = nullptr;


    static TPSFType KernelOfItem(int Index);
    // (100 - position) div 5 + 1: 20 at the weakest strength, 1 at the strongest.
    static int WeightOfStrength(int Position);
    TNIDeconvolutionParameters ParametersFromControls(bool Preview) const;

    // A preview (ignored while a preset is written into the controls) or the
    // full run; during a run a preview only marks an update.
    void StartDeconvolution(bool Preview);
    void DrawKernelPreview();
    void UpdateAngleControls();

    // How many runs this dialog has started (tests).
    int RunsStarted() const { return FRunsStarted; }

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
    QString PresetFolderName() const override;
    TDeconvolutionPreset DefaultDeconvolutionPreset() const override;
    void SetControlsFromPreset(const TDeconvolutionPreset &Preset) override;
    void FillPreset(TDeconvolutionPreset &Preset) const override;
    bool event(QEvent *e) override;

private:
    void CreateToolControls();
    void TrackChanged();
    void trkPSFCurveWidthChange();
    void trkPSFAngleChange();
    void trkStrengthChange();
    void TrackReleased();
    void grpDeconvolutionMethodClick() override;
    void grpPSFTypeClick() override;

    // The 500 x 500 image of the running preview; the worker writes into it.
    std::unique_ptr<TFImage> FPreviewData;
    bool FPreviewEnabled = true;
    bool FTrackMoved = false;
    bool FRemoveActs = false; // the pressed delete button will delete a preset
    int FRunsStarted = 0;
};
