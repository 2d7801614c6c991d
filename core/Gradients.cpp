#include "core/Gradients.h"
#include "core/FFTDataContainer.h"
#include <cstddef>

namespace {

// A new container of the source's size, or null.
std::unique_ptr<TFFTDataContainer> makeResult(const TDataContainer &Source, bool ComplexData)
{
    if (!Source.ImageDataPtr())
        return nullptr;
    auto d = std::make_unique<TFFTDataContainer>(Source.Width(), Source.Height(), ComplexData);
    if (!d->ok())
        return nullptr;
    return d;
}

} // namespace

std::unique_ptr<TFFTDataContainer> DiffY(const TDataContainer &Source, bool ComplexData)
{
    auto d = makeResult(Source, ComplexData);
    if (!d)
        return nullptr;
    const int w = Source.Width();
    for (int y = 1; y < Source.Height(); ++y) {
        const float *s = Source.GetScanLine(y);
        const float *above = Source.GetScanLine(y - 1);
        float *out = d->GetScanLine(y);
        for (int x = 0; x < w; ++x)
            out[x] = s[x] - above[x];
    }
    return d;
}

std::unique_ptr<TFFTDataContainer> DiffX(const TDataContainer &Source, bool ComplexData)
{
    auto d = makeResult(Source, ComplexData);
    if (!d)
        return nullptr;
    const int w = Source.Width();
    for (int y = 0; y < Source.Height(); ++y) {
        const float *s = Source.GetScanLine(y);
        float *out = d->GetScanLine(y);
        for (int x = 1; x < w; ++x)
            out[x] = s[x] - s[x - 1];
    }
    return d;
}
