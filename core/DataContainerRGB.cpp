#include "core/DataContainerRGB.h"
#include "core/ContainerArea.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "core/ParallelRows.h"
#include "platform/ZeroAlloc.h"

namespace {

const char *const kCreateFailed =
    "ERROR: Failed to create data container. This probably means your computer does not have enough RAM, "
    "or you are processing a large image using the 32-bit version of Ondrel Image. RGB[1000]";
const char *const kCopyToContainer = "ERROR: Failed to copy data to data container. RGB[1005]";
const char *const kCopyFromContainer = "ERROR: Failed to copy data from data container. RGB[1006]";


} // namespace

TDataContainerRGB::TDataContainerRGB(int Width, int Height, bool)
    : FWidth(Width), FHeight(Height)
{
    size_t bytes = 0;
    if (oi::checkedSize(Width, Height, sizeof(float), &bytes)) {
        FPlaneBytes = bytes;
        FRedIntensityPtr = static_cast<float *>(oi::allocZeroed(bytes));
        FGreenIntensityPtr = FRedIntensityPtr ? static_cast<float *>(oi::allocZeroed(bytes)) : nullptr;
        FBlueIntensityPtr = FGreenIntensityPtr ? static_cast<float *>(oi::allocZeroed(bytes)) : nullptr;
    }
    if (!ok())
        LogMessage(QString::fromLatin1(kCreateFailed));
}

TDataContainerRGB::~TDataContainerRGB()
{
    oi::freeZeroed(FRedIntensityPtr, FPlaneBytes);
    oi::freeZeroed(FGreenIntensityPtr, FPlaneBytes);
    oi::freeZeroed(FBlueIntensityPtr, FPlaneBytes);
}

int TDataContainerRGB::CopyFromImage(const TFImage &Source)
{
    if (!ok() || !Source.HasPixels() || Source.Width() < FWidth || Source.Height() < FHeight) {
        LogMessage(QString::fromLatin1(kCopyToContainer));
        return -1;
    }
    if (Source.ColorModel() == COLOR_HSV)
        return 0;
    // RGB and YUV share the layout of a pixel: R, G, B or y, u, v.
    oi::parallelRows(0, FHeight, [&](int y) {
        const float *src = Source.GetScanLine(y);
        const size_t row = static_cast<size_t>(y) * FWidth;
        for (int x = 0; x < FWidth; ++x) {
            FRedIntensityPtr[row + x] = src[3 * x];
            FGreenIntensityPtr[row + x] = src[3 * x + 1];
            FBlueIntensityPtr[row + x] = src[3 * x + 2];
        }
    });
    return 0;
}

int TDataContainerRGB::CopyToImage(TFImage &Dest) const
{
    if (!ok() || !Dest.HasPixels() || Dest.Width() < FWidth || Dest.Height() < FHeight) {
        LogMessage(QString::fromLatin1(kCopyFromContainer));
        return -1;
    }
    if (Dest.ColorModel() == COLOR_HSV)
        return 0;
    oi::parallelRows(0, FHeight, [&](int y) {
        float *dst = Dest.GetScanLine(y);
        const size_t row = static_cast<size_t>(y) * FWidth;
        for (int x = 0; x < FWidth; ++x) {
            dst[3 * x] = FRedIntensityPtr[row + x];
            dst[3 * x + 1] = FGreenIntensityPtr[row + x];
            dst[3 * x + 2] = FBlueIntensityPtr[row + x];
        }
    });
    return 0;
}

int TDataContainerRGB::CopyAreaFromImage(const TFImage &Source, int Left, int Top, int Right, int Bottom)
{
    if (!ok() || !Source.HasPixels()
        || !oi::containerAreaFits(Left, Top, Right, Bottom, Source.Width(), Source.Height(), FWidth, FHeight)) {
        LogMessage(QString::fromLatin1(kCopyToContainer));
        return -1;
    }
    oi::parallelRows(Top, Bottom + 1, [&](int y) {
        const float *src = Source.GetScanLine(y);
        const size_t row = static_cast<size_t>(y - Top) * FWidth;
        for (int x = Left; x <= Right; ++x) {
            const size_t i = row + (x - Left);
            FRedIntensityPtr[i] = src[3 * static_cast<size_t>(x)];
            FGreenIntensityPtr[i] = src[3 * static_cast<size_t>(x) + 1];
            FBlueIntensityPtr[i] = src[3 * static_cast<size_t>(x) + 2];
        }
    });
    return 0;
}

int TDataContainerRGB::CopyAreaToImage(TFImage &Dest, int Left, int Top, int Right, int Bottom) const
{
    if (!ok() || !Dest.HasPixels()
        || !oi::containerAreaFits(Left, Top, Right, Bottom, Dest.Width(), Dest.Height(), FWidth, FHeight)) {
        LogMessage(QString::fromLatin1(kCopyFromContainer));
        return -1;
    }
    oi::parallelRows(Top, Bottom + 1, [&](int y) {
        float *dst = Dest.GetScanLine(y);
        const size_t row = static_cast<size_t>(y - Top) * FWidth;
        for (int x = Left; x <= Right; ++x) {
            const size_t i = row + (x - Left);
            dst[3 * static_cast<size_t>(x)] = FRedIntensityPtr[i];
            dst[3 * static_cast<size_t>(x) + 1] = FGreenIntensityPtr[i];
            dst[3 * static_cast<size_t>(x) + 2] = FBlueIntensityPtr[i];
        }
    });
    return 0;
}
