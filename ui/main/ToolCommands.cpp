/*
 * Holds the fixed descriptions of the tools as one constant table and gives read access to it,
 * either whole or by id. The table only describes a tool; the dialog comes from the factory in
 * ToolDialogs.cpp, and the TToolId is what joins the two. Nothing changes the table after it is
 * built, so references and pointers into it stay valid until the program's static objects are
 * destroyed. It is filled during static initialization, so initializers of globals in other source
 * files must not rely on it.
 */
#include "ui/main/ToolCommands.h"

namespace {

using K = TToolKind;

// The values are matched to the fields of TToolCommand by position alone. The two flags before the
// success line are ResetAdjustments and then ResetCursor; swapping them still compiles and changes
// what happens after the dialog. Super Contrast, for example, has true, false and so asks for the
// adjustments to be reset, while Deconvolution for Sharpening has false, true and asks for the
// default cursor. An ampersand in a caption marks the menu's access key, and a bar in a hint
// separates the tool tip from the status text. Rows stand in menu order, so moving one changes
// more than the layout of this source.
const std::vector<TToolCommand> kTools = {
    {TToolId::Resize, "acnImageResize", "Image", "&Resize...", "", "Ctrl+R", K::Resize, false, false,
     "Image Resize completed successfully."},
    {TToolId::Deconvolution, "acnProcessDeconvolution", "Process", "&Deconvolution for Deblurring...",
     "Deconvolution (Deblur)|Deconvolution (Deblur)", "", K::OwnPreview, false, false,
     "Deconvolution completed successfully."},
    {TToolId::SDDeconvolution, "acnProcessSDDeconvolution", "Process", "Deconvolution for Sharpening...",
     "Deconvolution (Sharpen)|Deconvolution (Sharpen)", "", K::OwnPreview, false, true,
     "Deconvolution (Sharpening) completed successfully."},
    {TToolId::NIDeconvolution, "acnProcessNIDeconvolution", "Process", "Smart Deconvolution...",
     "NI Deconvolution|NI Deconvolution", "", K::OwnPreview, false, false, "Deconvolution completed successfully."},
    {TToolId::RemoveCameraShake, "acnProcessRemoveCameraShake", "Process", "Remove Camera Shake...",
     "Remove camera shake", "", K::OwnPreview, false, false, "Remove camera shake completed successfully."},
    {TToolId::RemoveFocusBlur, "acnProcessRemoveFocusBlur", "Process", "Remove Focus Blur...", "Remove focus blur",
     "", K::OwnPreview, false, false, "Remove Focus Blur Deconvolution completed successfully."},
    {TToolId::MultiscaleSharpen, "acnProcessMultiscaleSharpen", "Process", "Multiscale Sharpen...",
     "Multiscale Sharpen|Multiscale Sharpen", "", K::OwnPreview, false, false,
     "Multiscale Sharpen completed successfully."},
    {TToolId::WaveletSharpen, "acnProcessWaveletSharpen", "Process", "Wa&velet Sharpen...",
     "Wavelet Sharpen|Wavelet Sharpen", "", K::InPlace, false, false, "Wavelet sharpen completed successfully."},
    {TToolId::UnsharpMask, "acnProcessUnsharpMask", "Process", "&Unsharp Mask...", "", "", K::InPlace, false, false,
     "Unsharp Mask (basic) completed successfully."},
    {TToolId::MultiScale, "acnProcessMultiScale", "Process", "Multiscale Contrast...",
     "Multiscale Contrast|Multiscale Contrast", "", K::OwnPreview, false, false,
     "Multiscale Adjustment completed successfully."},
    {TToolId::SuperContrast, "acnProcessSuperContrast", "Process", "Super Contrast...",
     "Super Contrast|Super Contrast", "", K::OwnPreview, true, false, "Super Contrast completed successfully."},
    // Its dialog previews from the top row, so it gets no start row.
    {TToolId::Microcontrast, "acnProcessMicrocontrast", "Process", "Micro Contrast...", "Micro Contrast", "",
     K::InPlaceTop, false, false, "Micro Contrast completed successfully."},
    {TToolId::ShadowHighlight, "acnProcessShadowHighlight", "Process", "Shadows and Highlights...",
     "Shadows and Highlights", "", K::OwnPreview, true, false,
     "Shadows and Highlights (legacy) completed successfully."},
    {TToolId::ColorBalance, "acnProcessColorBalance", "Process", "Color Balance...", "Color Balance|Color Balance",
     "", K::InPlace, false, false, "Color Balance completed successfully."},
    {TToolId::ColorMixer, "acnProcessColorMixer", "Process", "Channel Mixer...", "Channel Mixer|Channel Mixer", "",
     K::InPlace, false, false, "Channel Mixer completed successfully."},
    {TToolId::ColorTemp, "acnProcessColorTemp", "Process", "Color Temperature...",
     "ColorTemperature|Color Temperature", "", K::InPlace, false, false,
     "Color Temperature completed successfully."},
    {TToolId::LensCorrection, "acnProcessLensCorrection", "Process", "Lens Correction...",
     "Lens Correction|Lens Correction", "", K::InPlace, false, false, "Lens Correction completed successfully."},
    {TToolId::DCTDenoise, "acnProcessDCTDenoise", "Process", "&Denoise...", "Denoise|Denoise", "", K::Denoise, false,
     false, "Denoise completed successfully."},
    {TToolId::AdaptiveFilter, "acnProcessAdaptiveFilter", "Process", "Ada&ptive Filter...", "", "", K::InPlace, false,
     false, "Adaptive Filter completed successfully."},
    {TToolId::ConvolutionFilter, "acnProcessConvolutionFilter", "Process", "C&onvolution Filters...", "", "",
     K::InPlace, false, false, "Convolution Filter completed successfully."},
    {TToolId::MeanMedianFilter, "acnProcessMeanMedianFilter", "Process", "&Arithmetic Filters...",
     "Arithmetic Filters|Arithmetic Filters", "", K::InPlace, false, false,
     "Mean / Median Filter completed successfully."},
    {TToolId::ToneMap, "acnProcessToneMap", "Process", "Tone Mapping (Simple)...", "Tone Mapping", "", K::InPlace,
     true, false, "Tone Mapping completed successfully."},
    {TToolId::MultiScaleToneMap, "acnProcessMultiScaleToneMap", "Process", "Tone Mapping (Advanced)...",
     "Tone Mapping (Multiscale)", "", K::OwnPreview, false, true,
     "Tone Mapping (Multiscale) completed successfully."},
    {TToolId::PixelMath, "acnProcessPixelMath", "Process", "&Pixel Math...", "", "", K::InPlace, false, false,
     "Pixel Math completed successfully."},
    {TToolId::RGBCombine, "acnProcessRGBCombine", "Process", "&RGB Combine...", "RGB Combine", "", K::Combination,
     false, false, "RGB Combine completed successfully."},
    {TToolId::LRGBCombine, "acnProcessLRGBCombine", "Process", "LRGB Combine...", "LRGB Combine", "",
     K::Combination, false, false, "LRGB Combine completed successfully."},
};

} // namespace

// Returns the table itself rather than a copy, so a caller may keep the address of a row.
const std::vector<TToolCommand> &ToolCommands()
{
    return kTools;
}

// Searches by Id because the row order is not the order of the enum: Resize is the first row here,
// yet its enumerator has the value 23, so the id must not be used as an index. The caller gets a
// pointer into the table and must not delete it. If two rows had the same id, the first would win.
const TToolCommand *FindToolCommand(TToolId Id)
{
    // The loop variable has to be a reference. With a copy, the returned address would point to a
    // local object that is gone after the return.
    for (const TToolCommand &t : kTools)
        if (t.Id == Id)
            return &t;
    // Each present enumerator has a row, so null is the answer for an id that was added to the
    // enum without one.
    return nullptr;
}
