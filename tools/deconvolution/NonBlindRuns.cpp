/*
 * Holds the steps around a non-blind run that do not depend on the dialog's controls.
 * CreateNonBlindWorker copies the pixels and hands image, kernel and parameters to a new worker;
 * once that has run, NonBlindPreviewResult or CopyNonBlindResult takes the result out, and both
 * refuse a failed job. WriteSettingsSection merges one dialog's values into the settings file.
 */
#include "tools/deconvolution/NonBlindRuns.h"
#include "core/Crop.h"
#include "core/DataContainerRGB.h"
#include "core/FFTDataContainer.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include <QDir>
#include <QFileInfo>

using namespace CameraShakeDeconvolution;

TSectionPreviewFrame::TFrameOptions NonBlindFrameOptions(const QString &FailureText)
{
    TSectionPreviewFrame::TFrameOptions o;
    o.PreviewDoneMessage = oi::WM_NB_DECONV_PREVIEW_DONE;
    o.DoneMessage = oi::WM_NB_DECONV_DONE;
    o.ProgressMessages = {oi::WM_NB_DECONV_STAGE};
    o.HasPresets = false;
    o.HasBatch = false;
    o.DisablePreviewButtonDuringRun = true;
    o.DisableViewsDuringRun = true;
    o.FailureText = FailureText;
    return o;
}

std::unique_ptr<TCameraShakeDeconvolutionThread>
CreateNonBlindWorker(bool Preview, const TFImage &Source, const TRect &Area, std::unique_ptr<TFFTDataContainer> Kernel,
                     const TNonBlindParameters &Params)
{
    const int w = Preview ? Area.Right - Area.Left : Source.Width();
    const int h = Preview ? Area.Bottom - Area.Top : Source.Height();
    // The worker writes the kernel into its padded plane: it must fit there.
    if (!Kernel || !Kernel->ok() || Kernel->Width() > w + oi::padForFFTBorder(w) ||
        Kernel->Height() > h + oi::padForFFTBorder(h))
        return nullptr;
    auto data = std::make_unique<TDataContainerRGB>(w, h);
    if (!data->ok())
        return nullptr;
    // Area excludes its right and bottom edges, while CopyAreaFromImage includes its last column
    // and row, hence the - 1: Left 100 and Right 400 give w = 300 and columns 100 to 399.
    const int rc = Preview ? data->CopyAreaFromImage(Source, Area.Left, Area.Top, Area.Right - 1, Area.Bottom - 1)
                           : data->CopyFromImage(Source);
    if (rc != 0)
        return nullptr;
    auto worker = std::make_unique<TCameraShakeDeconvolutionThread>(w, h);
    worker->SetImageData(std::move(data));
    worker->SetBlurKernel(std::move(Kernel));
    worker->SetParameters(Params);
    return worker;
}

oi::Bitmap24Ptr NonBlindPreviewResult(oi::WorkerThread &Worker)
{
    // The cast is unchecked, so Worker must be one made by CreateNonBlindWorker.
    auto &w = static_cast<TCameraShakeDeconvolutionThread &>(Worker);
    if (w.LastResult() == TNonBlindResult::Failed)
        return nullptr;
    return w.PreviewBitmap();
}

bool CopyNonBlindResult(oi::WorkerThread &Worker, TFImage &Dest)
{
    auto &w = static_cast<TCameraShakeDeconvolutionThread &>(Worker);
    // The sizes must match because the whole of Dest is overwritten: a worker that holds just a
    // smaller preview area is refused.
    const TDataContainerRGB *data = w.ImageData();
    if (w.LastResult() == TNonBlindResult::Failed || !data || !data->ok() || data->Width() != Dest.Width() ||
        data->Height() != Dest.Height())
        return false;
    return data->CopyAreaToImage(Dest, 0, 0, Dest.Width() - 1, Dest.Height() - 1) == 0;
}

void WriteSettingsSection(const std::function<void(oi::IniFile &)> &write)
{
    const QString path = oi::settingsFilePath();
    const QString shown = QDir::toNativeSeparators(path) + QStringLiteral(".");
    QDir().mkpath(QFileInfo(path).absolutePath());
    oi::IniFile ini;
    // Saving without the old contents would drop the other sections, so a failed load writes
    // nothing.
    if (!ini.load(path)) {
        LogError(QStringLiteral("ERROR: Could not read the settings file ") + shown, false);
        return;
    }
    write(ini);
    if (!ini.saveAs(path))
        LogError(QStringLiteral("ERROR: Could not write the settings file ") + shown, false);
}
