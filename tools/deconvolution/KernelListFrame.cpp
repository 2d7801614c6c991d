/*
 * Builds the method and kernel lists shared by the deconvolution dialogs and moves presets between
 * op1 files and the controls. Clicks, and selections made from code, end in virtual handlers that
 * the derived dialog supplies. Loading a preset goes through SetControlsFromPreset and saving goes
 * through FillPreset, so the frame needs no knowledge of the tool's own settings.
 */
#include "tools/deconvolution/KernelListFrame.h"
#include "tools/common/ToolControls.h"
#include "tools/deconvolution/KernelControls.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSlider>
#include <QVBoxLayout>

using namespace oi::tooldlg;

int TKernelListFrame::MethodIndex() const { return checkedIndex(grpDeconvolutionMethodItems); }
int TKernelListFrame::KernelIndex() const { return checkedIndex(grpPSFTypeItems); }

void TKernelListFrame::SelectMethod(int Index)
{
    // The group's idClicked signal answers clicks, not a check state set from code, so the handler
    // is called here, and only when checkItem reports success.
    if (checkItem(grpDeconvolutionMethodItems, Index))
        grpDeconvolutionMethodClick();
}

void TKernelListFrame::SelectKernel(int Index)
{
    if (checkItem(grpPSFTypeItems, Index))
        grpPSFTypeClick();
}

QVBoxLayout *TKernelListFrame::ToolColumnWithPresets()
{
    auto *col = new QVBoxLayout(ToolArea);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    col->addWidget(grpPresets);
    return col;
}

void TKernelListFrame::CreateMethodAndKernelLists(QWidget *Parent, QVBoxLayout *Column, const QStringList &Methods,
                                                  int Method, const QStringList &Kernels, int Kernel)
{
    grpDeconvolutionMethod = new QGroupBox(QStringLiteral("Deconvolution Method"), Parent);
    grpDeconvolutionMethod->setObjectName(QStringLiteral("grpDeconvolutionMethod"));
    grpDeconvolutionMethodItems = radioGroup(grpDeconvolutionMethod, Methods, Method);
    Column->addWidget(grpDeconvolutionMethod);

    auto *kernelRow = new QHBoxLayout;
    grpPSFType = new QGroupBox(QStringLiteral("Blur Kernel"), Parent);
    grpPSFType->setObjectName(QStringLiteral("grpPSFType"));
    grpPSFTypeItems = radioGroup(grpPSFType, Kernels, Kernel);
    kernelRow->addWidget(grpPSFType, 1);
    imgPSF = kernelPicture(Parent, kernelRow);
    Column->addLayout(kernelRow);

    // The lambda makes a virtual call at click time, so the click reaches the derived dialog's
    // handler.
    connect(grpDeconvolutionMethodItems, &QButtonGroup::idClicked, this,
            [this](int) { grpDeconvolutionMethodClick(); });
    connect(grpPSFTypeItems, &QButtonGroup::idClicked, this, [this](int) { grpPSFTypeClick(); });
}

QGridLayout *TKernelListFrame::CreateSettingsGroup(QWidget *Parent, const QString &Caption)
{
    grpDeconvolutionSettings = new QGroupBox(Caption, Parent);
    grpDeconvolutionSettings->setObjectName(QStringLiteral("grpDeconvolutionSettings"));
    auto *grid = new QGridLayout(grpDeconvolutionSettings);
    grid->setVerticalSpacing(2);
    return grid;
}

void TKernelListFrame::FollowEdit(QSlider *Track, int Position)
{
    // setValue emits valueChanged before it returns, and only if the position changes, so the flag
    // has to be set around the call for the track's handler to see it.
    FEditDriven = true;
    Track->setValue(Position);
    FEditDriven = false;
}

// ---------------------------------------------------------------- presets

QStringList TKernelListFrame::ListPresets(QStringList &Files)
{
    return ListDeconvolutionPresets(PresetFolderName(), QStringLiteral("op1"), Files);
}

void TKernelListFrame::ApplyDefaultPreset()
{
    SetControlsFromPreset(DefaultDeconvolutionPreset());
}

bool TKernelListFrame::ApplyPresetFile(const QString &FileName)
{
    // The file is read into a local preset that starts from the tool's defaults. The controls are
    // written only after a successful load, so a failed one leaves them as they were.
    TDeconvolutionPreset p = DefaultDeconvolutionPreset();
    if (!LoadDeconvolutionPreset(PresetFolderName(), FileName, p))
        return false;
    SetControlsFromPreset(p);
    return true;
}

QString TKernelListFrame::SavePresetFile(const QString &FileName, const QString &Name)
{
    TDeconvolutionPreset p;
    // FillPreset comes first and the name after it, so the caller's name stands whatever
    // FillPreset writes.
    FillPreset(p);
    p.PresetName = Name;
    return SaveDeconvolutionPreset(PresetFolderName(), FileName, p);
}
