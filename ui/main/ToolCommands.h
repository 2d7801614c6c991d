#pragma once
// The tool commands of the Enhance and Process menus and of Image, Resize: one
// table row per tool, and the factory that makes a tool's dialog. The main
// window runs every row through one launch routine (MainFormTools.cpp); a new
// tool only adds its dialog to the factory (ToolDialogs.cpp).
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QWidget;
class TFImageUndo;

enum class TToolId {
    Deconvolution,
    SDDeconvolution,
    NIDeconvolution,
    RemoveCameraShake,
    RemoveFocusBlur,
    MultiscaleSharpen,
    WaveletSharpen,
    UnsharpMask,
    MultiScale,
    SuperContrast,
    Microcontrast,
    ShadowHighlight,
    ColorBalance,
    ColorMixer,
    ColorTemp,
    LensCorrection,
    DCTDenoise,
    AdaptiveFilter,
    ConvolutionFilter,
    MeanMedianFilter,
    ToneMap,
    MultiScaleToneMap,
    PixelMath,
    Resize,
    RGBCombine,
    LRGBCombine,
};

enum class TToolKind {
    OwnPreview,  // keeps its preview in its own window
    InPlace,     // draws its preview into the main display from PreviewStartRow
    InPlaceTop,  // draws into the main display, previewing from the top row
    Denoise,     // own preview; a cancel only restores the snapshot
    Resize,      // resamples on the GUI thread; the view is fitted afterwards
    Combination, // builds a new image without a snapshot; works with no image
};

struct TToolCommand
{
    TToolId Id;
    const char *ActionName;
    const char *Category;   // "Image" or "Process"
    const char *Caption;
    const char *Hint;       // "tool tip" or "tool tip|status text"; may be empty
    const char *Shortcut;   // portable text, may be empty
    TToolKind Kind;
    bool ResetAdjustments;  // ResetAllAdjustments after OK
    bool ResetCursor;       // the default cursor is put back when it closes
    const char *SuccessLine;
};

// Every tool command, in the order of the menus.
const std::vector<TToolCommand> &ToolCommands();
const TToolCommand *FindToolCommand(TToolId Id);

// What the main window hands a new tool dialog.
struct TToolDialogSetup
{
    TFImageUndo *ImageContainer = nullptr;
    // The first image row visible in the main window: set for in-place
    // dialogs that preview from there, absent otherwise.
    std::optional<int> PreviewStartRow;
};

// Makes the dialog of a tool, owned by owner, with the setup's fields set.
// Null means the tool has no dialog (yet).
using ToolDialogFactory =
    std::function<std::unique_ptr<QDialog>(TToolId Id, QWidget *Owner, const TToolDialogSetup &Setup)>;

struct ToolDialogSet
{
    ToolDialogFactory Create;
    // The tools Create can make; the others stay disabled.
    std::function<bool(TToolId Id)> Has;
};

// The dialogs that exist in this build.
ToolDialogSet DefaultToolDialogs();
