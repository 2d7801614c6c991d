#pragma once
// "Deconvolution - Sharpening": sharpens the luminance with one of five
// iterative methods against a chosen blur kernel. "Do Preview" runs the
// section, OK the whole image; presets and batch runs come with the frame.
// Every run is one TSDDeconvolutionThread.
#include "tools/deconvolution/SDDeconvolutionThread.h"
#include "tools/deconvolution/KernelListFrame.h"

class QCheckBox;
class QSlider;
class TNumEdit;

class TfrmSDDeconvolution : public TKernelListFrame
{
    Q_OBJECT
public:
    explicit TfrmSDDeconvolution(QWidget *AOwner = nullptr);
    ~TfrmSDDeconvolution() override;

    // Items of the method list, in its order (also the preset index).
    enum { METHOD_VAN_CITTERT, METHOD_JANSEN_VAN_CITTERT, METHOD_LANDWEBER, METHOD_LUCY_RICHARDSON, METHOD_MAXIMUM_ENTROPY };
    // Items of the kernel list.
    enum { KERNEL_GAUSSIAN, KERNEL_EXPONENTIAL, KERNEL_LORENTZIAN, KERNEL_CAUCHY };

    QLabel *lblIterations = nullptr;
    QSlider *trkIterations = nullptr;
    TNumEdit *edtIterations = nullptr;
    QLabel *lblPSFWidth = nullptr;
    QSlider *trkPSFCurveWidth = nullptr;
    TNumEdit *edtPSFCurveWidth = nullptr;
    QLabel *lblDeconvolutionStrength = nullptr;
    QSlider *trkDeconvolutionStrength = nullptr;
    TNumEdit *edtDeconvolutionStrength = nullptr;
    QCheckBox *chkAggressive = nullptr;
    QCheckBox *chkSuppressHalos = nullptr;


    // The method and kernel of a list item.
    static TSDDeconvolutionType MethodOfItem(int Index);
    static TPSFType KernelOfItem(int Index);
    // The worker parameters the controls give now.
    TSDDeconvolutionParameters ParametersFromControls(bool Preview) const;

    void UpdateStrengthControls();
    void DrawKernelPreview();

protected:
    void InitialiseTool() override;
    int ProgressMaximum(TRunKind Kind) const override;
    std::unique_ptr<oi::WorkerThread> CreateWorker(TRunKind Kind, TFImage &Source, const TRect &Area) override;
    void HandleProgressMessage(const oi::OIMessageEvent &Message) override;
    oi::Bitmap24Ptr TakePreviewBitmap(oi::WorkerThread &Worker) override;
    bool CopyResultToImage(oi::WorkerThread &Worker, TFImage &Dest) override;
    QList<QWidget *> ToolControlGroups() const override;
    void ControlsEnabled(bool Enabled) override;
    QString PresetFolderName() const override;
    TDeconvolutionPreset DefaultDeconvolutionPreset() const override;
    void SetControlsFromPreset(const TDeconvolutionPreset &Preset) override;
    void FillPreset(TDeconvolutionPreset &Preset) const override;

private:
    void CreateToolControls();
    void trkIterationsChange();
    void trkPSFCurveWidthChange();
    void trkDeconvolutionStrengthChange();
    void grpDeconvolutionMethodClick() override;
    void grpPSFTypeClick() override;

};
