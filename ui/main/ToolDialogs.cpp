// The tool dialogs this build has. A tool adds its row to kCreators, with the
// helper that sets the public fields its dialog has and where the dialog
// opens: a tool that names no place opens over its owner.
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
#include "widgets/DialogPlacement.h"
#include <QDialog>
#include <map>

namespace {

using Creator = std::function<std::unique_ptr<QDialog>(QWidget *, const TToolDialogSetup &)>;
using oi::TDialogPlacement;

// How a tool's dialog is made and where it opens.
struct ToolRow
{
    // Called once per requested dialog, so each opening starts with a fresh object.
    Creator Create;
    // Applied by the factory after Create has returned; the creators themselves do not position
    // anything.
    TDialogPlacement Placement;
};

// A dialog that takes the image container only.
template <class Dialog>
std::unique_ptr<QDialog> withImage(QWidget *owner, const TToolDialogSetup &setup)
{
    // The dialog is constructed before any setup field is assigned, so its constructor cannot use
    // the image container from the setup. Work that needs the image has to wait until the factory
    // has returned the dialog.
    auto d = std::make_unique<Dialog>(owner);
    d->ImageContainer = setup.ImageContainer;
    // The pointer converts to one for the base class; deleting through it is correct because
    // QDialog's destructor is virtual.
    return d;
}

// An in-place dialog: the container and the first visible row.
template <class Dialog>
std::unique_ptr<QDialog> withImageAndRow(QWidget *owner, const TToolDialogSetup &setup)
{
    // Dialog must have public members ImageContainer and PreviewStartRow; a type that lacks either
    // fails to compile when its row is added to the map.
    auto d = std::make_unique<Dialog>(owner);
    d->ImageContainer = setup.ImageContainer;
    // Without a row in the setup the dialog keeps its own initial PreviewStartRow. Row 0 is a real
    // value and is passed on, since the test asks whether a row is present and not whether it is
    // nonzero.
    if (setup.PreviewStartRow)
        d->PreviewStartRow = *setup.PreviewStartRow;
    return d;
}

// The one map behind both functions of the dialog set. As a local static it is built on the first
// call, so it does not depend on the initialization order of other source files.
const std::map<TToolId, ToolRow> &creators()
{
    // The helper has to agree with the tool's Kind in ToolCommands.cpp: the InPlace tools use
    // withImageAndRow and the others use withImage. Microcontrast is InPlaceTop, previews from the
    // top row and therefore takes no start row.
    static const std::map<TToolId, ToolRow> kCreators = {
        {TToolId::Deconvolution, {withImage<TfrmDeconvolution>, TDialogPlacement::Screen}},
        {TToolId::SDDeconvolution, {withImage<TfrmSDDeconvolution>, TDialogPlacement::MainWindow}},
        {TToolId::NIDeconvolution, {withImage<TfrmNIDeconvolution>, TDialogPlacement::MainWindow}},
        {TToolId::RemoveCameraShake, {withImage<TfrmCameraShake>, TDialogPlacement::Owner}},
        {TToolId::RemoveFocusBlur, {withImage<TfrmNonBlindDeconvolution>, TDialogPlacement::MainWindow}},
        {TToolId::DCTDenoise, {withImage<TfrmDCTDenoise>, TDialogPlacement::Screen}},
        {TToolId::Resize, {withImage<TfrmResize>, TDialogPlacement::Owner}},
        {TToolId::RGBCombine, {withImage<TfrmRGBCombine>, TDialogPlacement::Owner}},
        {TToolId::LRGBCombine, {withImage<TfrmLRGBCombine>, TDialogPlacement::Owner}},
        {TToolId::MultiScaleToneMap, {withImage<TfrmMSToneMapping>, TDialogPlacement::Owner}},
        {TToolId::SuperContrast, {withImage<TfrmSuperContrast>, TDialogPlacement::Owner}},
        {TToolId::MultiScale, {withImage<TfrmKXMultiscaleContrast>, TDialogPlacement::Owner}},
        {TToolId::ShadowHighlight, {withImage<TfrmShadows>, TDialogPlacement::Owner}},
        {TToolId::MultiscaleSharpen, {withImage<TfrmMultiscaleSharpen>, TDialogPlacement::Owner}},
        {TToolId::PixelMath, {withImageAndRow<TfrmPixelMath>, TDialogPlacement::Owner}},
        {TToolId::MeanMedianFilter, {withImageAndRow<TfrmArithmeticFilter>, TDialogPlacement::Owner}},
        {TToolId::ConvolutionFilter, {withImageAndRow<TfrmConvolutionFilter>, TDialogPlacement::Screen}},
        {TToolId::AdaptiveFilter, {withImageAndRow<TfrmNonLinearFilter>, TDialogPlacement::MainWindow}},
        {TToolId::UnsharpMask, {withImageAndRow<TfrmUnsharpMask>, TDialogPlacement::Owner}},
        {TToolId::LensCorrection, {withImageAndRow<TfrmLensCorrection>, TDialogPlacement::Owner}},
        {TToolId::ColorBalance, {withImageAndRow<TfrmColorBalance>, TDialogPlacement::MainWindow}},
        {TToolId::ColorMixer, {withImageAndRow<TfrmChannelMixer>, TDialogPlacement::MainWindow}},
        {TToolId::ColorTemp, {withImageAndRow<TfrmColorTemp>, TDialogPlacement::MainWindow}},
        {TToolId::ToneMap, {withImageAndRow<TfrmToneMap>, TDialogPlacement::Owner}},
        {TToolId::Microcontrast, {withImage<TfrmMicroContrast>, TDialogPlacement::Owner}},
        {TToolId::WaveletSharpen, {withImageAndRow<TfrmWaveletSharpen>, TDialogPlacement::Screen}},
    };
    return kCreators;
}

} // namespace

// Create and Has consult the same map, so a tool reported as available is also one that Create has
// a creator for. Neither lambda captures anything, so the returned set can be copied and kept
// freely.
ToolDialogSet DefaultToolDialogs()
{
    ToolDialogSet set;
    set.Create = [](TToolId id, QWidget *owner, const TToolDialogSetup &setup) -> std::unique_ptr<QDialog> {
        const auto it = creators().find(id);
        // An id without a row gives null instead of an exception, which is the factory's way of
        // saying that the tool has no dialog.
        if (it == creators().end())
            return nullptr;
        // For RemoveCameraShake this runs withImage<TfrmCameraShake>, and the row's Owner
        // placement is applied below.
        std::unique_ptr<QDialog> d = it->second.Create(owner, setup);
        // Placement comes last, so a size set in the dialog's constructor is already in force. The
        // two present helpers do not return null; the test lets a future creator decline.
        if (d)
            oi::PlaceDialog(d.get(), it->second.Placement);
        return d;
    };
    // Answers from the map alone, without constructing a dialog, so it is cheap enough for
    // enabling menu entries.
    set.Has = [](TToolId id) { return creators().count(id) != 0; };
    return set;
}
