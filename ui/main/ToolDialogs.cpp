// The tool dialogs this build has. A tool adds its row to kCreators, with the
// helper that sets the public fields its dialog has.
#include "ui/main/ToolCommands.h"
#include "tools/deconvolution/CameraShakeForm.h"
#include "tools/deconvolution/DeconvolutionForm.h"
#include "tools/deconvolution/NIDeconvolutionForm.h"
#include "tools/deconvolution/NonBlindDeconvolutionForm.h"
#include "tools/deconvolution/SDDeconvolutionForm.h"
#include "tools/filters/ArithmeticFilterForm.h"
#include "tools/filters/ColorBalanceForm.h"
#include "tools/filters/ColorMixerForm.h"
#include "tools/filters/ColorTempForm.h"
#include "tools/filters/ConvolutionForm.h"
#include "tools/filters/DCTDenoiseForm.h"
#include "tools/filters/LRGBCombineForm.h"
#include "tools/filters/LensCorrectionForm.h"
#include "tools/filters/NonLinearFilterForm.h"
#include "tools/filters/PixelMathForm.h"
#include "tools/filters/RGBCombineForm.h"
#include "tools/filters/ResizeForm.h"
#include "tools/filters/UnsharpMaskForm.h"
#include "tools/multiscale/KXMultiscaleForm.h"
#include "tools/multiscale/MicrocontrastForm.h"
#include "tools/multiscale/MultiscaleSharpenForm.h"
#include "tools/multiscale/ShadowsForm.h"
#include "tools/multiscale/SuperContrastFormMS.h"
#include "tools/multiscale/ToneMapForm.h"
#include "tools/multiscale/ToneMapMSForm.h"
#include "tools/multiscale/WaveletSharpenForm.h"
#include <QDialog>
#include <map>

namespace {

using Creator = std::function<std::unique_ptr<QDialog>(QWidget *, const TToolDialogSetup &)>;

// A dialog that takes the image container only.
template <class Dialog>
std::unique_ptr<QDialog> withImage(QWidget *owner, const TToolDialogSetup &setup)
{
    auto d = std::make_unique<Dialog>(owner);
    d->ImageContainer = setup.ImageContainer;
    return d;
}

// An in-place dialog: the container and the first visible row.
template <class Dialog>
std::unique_ptr<QDialog> withImageAndRow(QWidget *owner, const TToolDialogSetup &setup)
{
    auto d = std::make_unique<Dialog>(owner);
    d->ImageContainer = setup.ImageContainer;
    if (setup.PreviewStartRow)
        d->PreviewStartRow = *setup.PreviewStartRow;
    return d;
}

const std::map<TToolId, Creator> &creators()
{
    static const std::map<TToolId, Creator> kCreators = {
        {TToolId::Deconvolution, withImage<TfrmDeconvolution>},
        {TToolId::SDDeconvolution, withImage<TfrmSDDeconvolution>},
        {TToolId::NIDeconvolution, withImage<TfrmNIDeconvolution>},
        {TToolId::RemoveCameraShake, withImage<TfrmCameraShake>},
        {TToolId::RemoveFocusBlur, withImage<TfrmNonBlindDeconvolution>},
        {TToolId::DCTDenoise, withImage<TfrmDCTDenoise>},
        {TToolId::Resize, withImage<TfrmResize>},
        {TToolId::RGBCombine, withImage<TfrmRGBCombine>},
        {TToolId::LRGBCombine, withImage<TfrmLRGBCombine>},
        {TToolId::MultiScaleToneMap, withImage<TfrmMSToneMapping>},
        {TToolId::SuperContrast, withImage<TfrmSuperContrast>},
        {TToolId::MultiScale, withImage<TfrmKXMultiscaleContrast>},
        {TToolId::ShadowHighlight, withImage<TfrmShadows>},
        {TToolId::MultiscaleSharpen, withImage<TfrmMultiscaleSharpen>},
        {TToolId::PixelMath, withImageAndRow<TfrmPixelMath>},
        {TToolId::MeanMedianFilter, withImageAndRow<TfrmArithmeticFilter>},
        {TToolId::ConvolutionFilter, withImageAndRow<TfrmConvolutionFilter>},
        {TToolId::AdaptiveFilter, withImageAndRow<TfrmNonLinearFilter>},
        {TToolId::UnsharpMask, withImageAndRow<TfrmUnsharpMask>},
        {TToolId::LensCorrection, withImageAndRow<TfrmLensCorrection>},
        {TToolId::ColorBalance, withImageAndRow<TfrmColorBalance>},
        {TToolId::ColorMixer, withImageAndRow<TfrmChannelMixer>},
        {TToolId::ColorTemp, withImageAndRow<TfrmColorTemp>},
        {TToolId::ToneMap, withImageAndRow<TfrmToneMap>},
        {TToolId::Microcontrast, withImage<TfrmMicroContrast>},
        {TToolId::WaveletSharpen, withImageAndRow<TfrmWaveletSharpen>},
    };
    return kCreators;
}

} // namespace

ToolDialogSet DefaultToolDialogs()
{
    ToolDialogSet set;
    set.Create = [](TToolId id, QWidget *owner, const TToolDialogSetup &setup) -> std::unique_ptr<QDialog> {
        const auto it = creators().find(id);
        return it == creators().end() ? nullptr : it->second(owner, setup);
    };
    set.Has = [](TToolId id) { return creators().count(id) != 0; };
    return set;
}
