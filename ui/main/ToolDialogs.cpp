// The tool dialogs this build has. A tool adds its row to kCreators, with the
// helper that sets the public fields its dialog has.
#include "ui/main/ToolCommands.h"
#include "tools/deconvolution/CameraShakeForm.h"
#include "tools/deconvolution/DeconvolutionForm.h"
#include "tools/deconvolution/NIDeconvolutionForm.h"
#include "tools/deconvolution/NonBlindDeconvolutionForm.h"
#include "tools/deconvolution/SDDeconvolutionForm.h"
#include "tools/multiscale/KXMultiscaleForm.h"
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

// A dialog that finds the image through the main window itself.
template <class Dialog>
std::unique_ptr<QDialog> plain(QWidget *owner, const TToolDialogSetup &)
{
    return std::make_unique<Dialog>(owner);
}

const std::map<TToolId, Creator> &creators()
{
    static const std::map<TToolId, Creator> kCreators = {
        {TToolId::Deconvolution, withImage<TfrmDeconvolution>},
        {TToolId::SDDeconvolution, withImage<TfrmSDDeconvolution>},
        {TToolId::NIDeconvolution, withImage<TfrmNIDeconvolution>},
        {TToolId::RemoveCameraShake, withImage<TfrmCameraShake>},
        {TToolId::RemoveFocusBlur, withImage<TfrmNonBlindDeconvolution>},
        {TToolId::MultiScale, withImage<TfrmKXMultiscaleContrast>},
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
