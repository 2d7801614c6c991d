#pragma once
// What the dialogs that drive the non-blind deconvolution worker share: the
// worker for one run of the section-preview frame, and reading its results.
#include "tools/deconvolution/CameraShakeDeconvolutionThread.h"
#include "tools/common/SectionPreviewFrame.h"

#include <functional>
#include <memory>

namespace oi { class IniFile; }

class TFImage;
struct TRect;

// The frame's options for a dialog on this worker: its three messages, no
// presets, no batch, the views and "Update Preview" off during a run.
TSectionPreviewFrame::TFrameOptions NonBlindFrameOptions(const QString &FailureText);

// A worker for a preview of Area of Source or a full run of the whole image,
// with its copy of the pixels, Kernel and Params; not started. Null when the
// kernel is missing or does not fit the padded channel, or a container could
// not be filled (the container logged why).
std::unique_ptr<TCameraShakeDeconvolutionThread>
CreateNonBlindWorker(bool Preview, const TFImage &Source, const TRect &Area, std::unique_ptr<TFFTDataContainer> Kernel,
                     const CameraShakeDeconvolution::TNonBlindParameters &Params);
// The preview picture of a finished run; null when the run failed.
oi::Bitmap24Ptr NonBlindPreviewResult(oi::WorkerThread &Worker);
// Writes a finished full run into Dest; false when it failed or does not match.
bool CopyNonBlindResult(oi::WorkerThread &Worker, TFImage &Dest);

// Writes one dialog's section of the settings file on OK: write fills the
// section, the other sections stay as they are. A file that exists but cannot
// be read is left alone (it is not replaced by this section alone); that, and
// a failed write, are logged. The image keeps its result either way.
void WriteSettingsSection(const std::function<void(oi::IniFile &)> &write);
