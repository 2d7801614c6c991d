#pragma once
// The section-preview dialogs built around a method list and a kernel list
// (with the kernel picture beside it) over a group of settings: deblurring,
// sharpening and smart deconvolution. Each dialog fills the lists with its
// own items and answers their clicks. Their presets are op1 files.
#include "core/PresetsHelper.h"
#include "tools/common/SectionPreviewFrame.h"

#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QSlider;
class QVBoxLayout;

class TKernelListFrame : public TSectionPreviewFrame
{
    Q_OBJECT
public:
    QGroupBox *grpDeconvolutionMethod = nullptr;
    QButtonGroup *grpDeconvolutionMethodItems = nullptr;
    QGroupBox *grpPSFType = nullptr;
    QButtonGroup *grpPSFTypeItems = nullptr;
    QLabel *imgPSF = nullptr;
    QGroupBox *grpDeconvolutionSettings = nullptr;

    int MethodIndex() const;
    int KernelIndex() const;
    // Selects an item as a click would (its handler runs).
    void SelectMethod(int Index);
    void SelectKernel(int Index);

protected:
    using TSectionPreviewFrame::TSectionPreviewFrame;

    // The tool's column in ToolArea, the preset group at its top.
    QVBoxLayout *ToolColumnWithPresets();
    // "Deconvolution Method" and "Blur Kernel" (its picture beside it) into
    // Column, children of Parent; a click on an item runs its list's handler.
    void CreateMethodAndKernelLists(QWidget *Parent, QVBoxLayout *Column, const QStringList &Methods, int Method,
                                    const QStringList &Kernels, int Kernel);
    // grpDeconvolutionSettings under Caption, child of Parent; its grid.
    QGridLayout *CreateSettingsGroup(QWidget *Parent, const QString &Caption);

    // The frame's preset routines over op1 files and the values below.
    QStringList ListPresets(QStringList &Files) override;
    void ApplyDefaultPreset() override;
    bool ApplyPresetFile(const QString &FileName) override;
    QString SavePresetFile(const QString &FileName, const QString &Name) override;
    // The op1 values of the tool.
    virtual TDeconvolutionPreset DefaultDeconvolutionPreset() const = 0;
    virtual void SetControlsFromPreset(const TDeconvolutionPreset &Preset) = 0;
    virtual void FillPreset(TDeconvolutionPreset &Preset) const = 0;

    virtual void grpDeconvolutionMethodClick() = 0;
    virtual void grpPSFTypeClick() = 0;

    // Moves a track to follow its edit; the edit keeps its own value (it may
    // lie beyond the track's ends): the track's handler sees FEditDriven.
    void FollowEdit(QSlider *Track, int Position);
    bool FEditDriven = false;
};
