#include "tools/deconvolution/DeconvolutionThread.h"
#include "platform/Messaging.h"
#include <cmath>
#include <mutex>

// The methods arrive with the data and FFT containers; until then every run
// reports failure, so nothing half-done is ever committed.

double WienerConstant(double P) { return std::pow(1.07, P) / 10000.0; }
double CLSGamma(double P) { return 3.0 * std::pow(1.07, P / 3.0) / 1000.0; }
double TotalVariationLambda(double P) { return std::pow(1.07, P / 1.5) / 100000.0; }
double TotalVariationTau(double Lambda)
{
    return 1.9 / (8.0 * Lambda / static_cast<double>(TotalVariationEpsilon) + 1.0);
}

TDeconvolutionResult DeconvolveImage(TDataContainerRGB &, TDeconvolutionParameters &, const TDeconvolutionControl &)
{
    return TDeconvolutionResult::Failed;
}

bool TaperEdges(TFFTDataContainer &, const TFFTDataContainer &, int) { return false; }

oi::Bitmap24Ptr MakeDeconvolutionPreview(const TDataContainerRGB &) { return nullptr; }

struct TDeconvolutionThread::Private
{
    oi::WorkerParameters<TDeconvolutionParameters> params;
    mutable std::mutex resultMutex;
    oi::Bitmap24Ptr preview;
    TDeconvolutionResult result = TDeconvolutionResult::Failed;
    bool preview_run = false;
};

TDeconvolutionThread::TDeconvolutionThread(int Width, int Height)
    : WorkerThread("Deconvolution Thread", ResetMode::AfterJob), d(std::make_unique<Private>()), FWidth(Width),
      FHeight(Height)
{
}

TDeconvolutionThread::~TDeconvolutionThread() { Shutdown(-1); }

void TDeconvolutionThread::SetParameters(const TDeconvolutionParameters &Params) { d->params.Set(Params); }
TDeconvolutionParameters TDeconvolutionThread::Parameters() const { return d->params.Get(); }
TDataContainerRGB *TDeconvolutionThread::Data() const { return nullptr; }

oi::Bitmap24Ptr TDeconvolutionThread::PreviewBitmap() const
{
    std::lock_guard<std::mutex> lock(d->resultMutex);
    return d->preview;
}

TDeconvolutionResult TDeconvolutionThread::LastResult() const
{
    std::lock_guard<std::mutex> lock(d->resultMutex);
    return d->result;
}

void TDeconvolutionThread::RunJob()
{
    d->preview_run = d->params.Get().Preview;
    std::lock_guard<std::mutex> lock(d->resultMutex);
    d->result = TDeconvolutionResult::Failed;
}

void TDeconvolutionThread::JobEnded()
{
    oi::BroadcastMessage(d->preview_run ? oi::WM_DECONV_PREVIEW_DONE : oi::WM_DECONV_DONE, 0, -1);
}

void TDeconvolutionThread::LoopEnded() {}
