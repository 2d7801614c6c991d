#include "core/DataContainer.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "core/ParallelRows.h"
#include "platform/ZeroAlloc.h"
#include <algorithm>
#include <cstring>

namespace {

const char *const kAllocImageMemory =
    "ERROR: Failed to allocate image memory. This probably means your computer does not have enough RAM, "
    "or you are processing a large image using the 32-bit version of Ondrel Image. [0998]";
const char *const kAllocFFTMemory =
    "ERROR: Failed to allocate FFT data memory. This probably means your computer does not have enough RAM, "
    "or you are processing a large image using the 32-bit version of Ondrel Image. [0999]";
const char *const kCreateFailed = "ERROR: Failed to create data container. [1000]";
const char *const kCopyToContainer = "ERROR: Failed to copy data to data container. [1005]";
const char *const kCopyFromContainer = "ERROR: Failed to copy data from data container. [1006]";

// Plane 2 starts this many bytes into its block. Both planes would otherwise
// be page aligned, so element i of the real and the imaginary plane would
// share their low 12 address bits: loads and stores of the pair then falsely
// alias and compete for one cache set, which slowed the split-plane FFTs of
// both paths by up to 50 %. 64 keeps the plane aligned for vector code.
constexpr size_t kPlaneStagger = 64;

} // namespace

void ReportImageAllocationFailure()
{
    LogError(QString::fromLatin1(kAllocImageMemory), true);
}

TDataContainer::TDataContainer(int Width, int Height, bool ComplexData)
    : FWidth(Width), FHeight(Height), FComplexData(ComplexData)
{
    // The byte size in 64 bits: a plane of 2^31 bytes or more is refused
    // rather than allocated short.
    size_t bytes = 0;
    if (oi::checkedSize(Width, Height, sizeof(float), &bytes))
        FIntensityPtr = static_cast<float *>(oi::allocZeroed(bytes));
    if (!FIntensityPtr) {
        ReportImageAllocationFailure();
        LogMessage(QString::fromLatin1(kCreateFailed));
        return;
    }
    FPlaneBytes = bytes;
    if (ComplexData) {
        FComplexBlock = oi::allocZeroed(bytes + kPlaneStagger);
        if (FComplexBlock)
            FComplexPtr = reinterpret_cast<float *>(static_cast<char *>(FComplexBlock) + kPlaneStagger);
        if (!FComplexPtr) {
            LogError(QString::fromLatin1(kAllocFFTMemory), true);
            LogMessage(QString::fromLatin1(kCreateFailed));
        }
    }
    // Both planes arrive zero-filled from the allocator.
}

TDataContainer::~TDataContainer()
{
    oi::freeZeroed(FIntensityPtr, FPlaneBytes);
    oi::freeZeroed(FComplexBlock, FPlaneBytes + kPlaneStagger);
}

int TDataContainer::CopyFromImage(uint8_t Channel, const TFImage &Image)
{
    if (!FIntensityPtr || !Image.HasPixels() || Image.Width() < FWidth || Image.Height() < FHeight) {
        LogMessage(QString::fromLatin1(kCopyToContainer));
        return -1;
    }
    const bool model = Image.ColorModel() == COLOR_RGB || Image.ColorModel() == COLOR_YUV;
    const int component = (model && Channel >= 1 && Channel <= 3) ? Channel - 1 : -1;
    oi::parallelRows(0, FHeight, [&](int y) {
        float *dst = GetScanLine(y);
        if (component < 0) {
            std::memset(dst, 0, sizeof(float) * static_cast<size_t>(FWidth));
            return;
        }
        // RGB and YUV share the 12 bytes of a pixel: (R, G, B) or (y, u, v).
        const float *src = Image.GetScanLine(y);
        for (int x = 0; x < FWidth; ++x)
            dst[x] = src[3 * static_cast<size_t>(x) + component];
    });
    return 0;
}

int TDataContainer::CopyToImage(uint8_t Channel, TFImage &Image) const
{
    if (!FIntensityPtr || !Image.HasPixels() || Image.Width() < FWidth || Image.Height() < FHeight) {
        LogMessage(QString::fromLatin1(kCopyFromContainer));
        return -1;
    }
    const bool model = Image.ColorModel() == COLOR_RGB || Image.ColorModel() == COLOR_YUV;
    if (!model || Channel < 1 || Channel > 3)
        return 0; // an HSV image, or no channel: every pixel stays as it was
    const int component = Channel - 1;
    oi::parallelRows(0, FHeight, [&](int y) {
        const float *src = GetScanLine(y);
        float *dst = Image.GetScanLine(y);
        for (int x = 0; x < FWidth; ++x)
            dst[3 * static_cast<size_t>(x) + component] = src[x];
    });
    return 0;
}

int TDataContainer::FastCopyTo(const TDataContainer &Source)
{
    if (!FIntensityPtr || !Source.FIntensityPtr || Source.ElementCount() < ElementCount()) {
        LogMessage(QString::fromLatin1(kCopyToContainer));
        return -1;
    }
    if (&Source != this)
        oi::parallelCopy(FIntensityPtr, Source.FIntensityPtr, sizeof(float) * static_cast<size_t>(ElementCount()));
    return 0;
}

int TDataContainer::FastCopyFrom(TDataContainer &Dest) const
{
    if (!FIntensityPtr || !Dest.FIntensityPtr || Dest.ElementCount() < ElementCount()) {
        LogMessage(QString::fromLatin1(kCopyFromContainer));
        return -1;
    }
    if (&Dest != this)
        oi::parallelCopy(Dest.FIntensityPtr, FIntensityPtr, sizeof(float) * static_cast<size_t>(ElementCount()));
    return 0;
}

int TDataContainer::ZeroData()
{
    if (FIntensityPtr)
        oi::parallelZero(FIntensityPtr, FPlaneBytes);
    return 0;
}

int TDataContainer::ZeroComplexData()
{
    ZeroImaginaryPlane();
    return ZeroData();
}

void TDataContainer::ZeroImaginaryPlane()
{
    if (FComplexPtr)
        oi::parallelZero(FComplexPtr, FPlaneBytes);
}
