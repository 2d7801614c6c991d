/*
 * Keeps image pixels as one array of y, u, v triples, so that luminance can be processed while
 * colour stays as it was. The copies chain: RGB is converted into the array, y goes out to a blur
 * container as a plain float plane, the processed y comes back beside the kept u and v, and the
 * result is converted to clamped RGB. Each copy checks allocation and sizes before its first
 * write, and refuses with a log line and -1. The loops run row by row on the calling thread.
 */
#include "core/DataContainerYUV.h"
#include "core/BT601.h"
#include "core/BlurDataContainer.h"
#include "core/ContainerArea.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "platform/Rounding.h"
#include "platform/ZeroAlloc.h"
#include <chrono>
#include <cstring>

namespace {

const char *const kCreateFailed =
    "ERROR: Failed to create data container. This probably means your computer does not have enough RAM, "
    "or you are processing a large image using the 32-bit version of Ondrel Image. Y[1000]";
const char *const kCopyToContainer = "ERROR: Failed to copy data to data container. Y[1005]";
const char *const kCopyYToContainer = "ERROR: Failed to copy data to data container. Y[1005a]";
const char *const kCopyFromContainer = "ERROR: Failed to copy data from data container. Y[1006]";
// The same text for both directions of the y-plane copies.
const char *const kCopyYData = "ERROR: Failed to copy data from data container. Y[1007]";

// p points at the first of three consecutive floats, taken as R, G, B.
inline float lumaOf(const float *p)
{
    return oi::bt601::luma(p[0], p[1], p[2]);
}

inline TYUV96Pixel yuvOf(const float *p)
{
    return oi::bt601::toYUV(p[0], p[1], p[2]);
}

} // namespace

TDataContainerYUV::TDataContainerYUV(int Width, int Height, bool)
    : FWidth(Width), FHeight(Height)
{
    size_t bytes = 0;
    // The limit applies to the whole array at 12 bytes a pixel, so it is reached at a third of the
    // pixels a single float plane could hold.
    if (oi::checkedSize(Width, Height, sizeof(TYUV96Pixel), &bytes)) {
        FIntensityPtr = static_cast<TYUV96Pixel *>(oi::allocZeroed(bytes));
        // The size is recorded only once the block exists; after a failure the pointer stays null
        // and FBytes stays 0, which is what the destructor then passes on.
        if (FIntensityPtr)
            FBytes = bytes;
    }
    if (!FIntensityPtr)
        LogMessage(QString::fromLatin1(kCreateFailed));
}

TDataContainerYUV::~TDataContainerYUV()
{
    oi::freeZeroed(FIntensityPtr, FBytes);
}

int TDataContainerYUV::CopyFromImage(const TFImage &Source)
{
    if (!ok() || !Source.HasPixels() || Source.Width() < FWidth || Source.Height() < FHeight) {
        LogMessage(QString::fromLatin1(kCopyToContainer));
        return -1;
    }
    // A return of 0 does not prove that pixels arrived: with another colour model the container
    // keeps its earlier contents.
    if (Source.ColorModel() != COLOR_YUV)
        return 0;
    // Copied by row because the image may be wider than the container. The raw copy relies on
    // TYUV96Pixel having the same layout as the image's three floats per pixel.
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(FIntensityPtr + static_cast<size_t>(y) * FWidth, Source.GetScanLine(y),
                    sizeof(TYUV96Pixel) * static_cast<size_t>(FWidth));
    return 0;
}

int TDataContainerYUV::CopyToImage(TFImage &Dest) const
{
    if (!ok() || !Dest.HasPixels() || Dest.Width() < FWidth || Dest.Height() < FHeight) {
        LogMessage(QString::fromLatin1(kCopyFromContainer));
        return -1;
    }
    if (Dest.ColorModel() != COLOR_YUV)
        return 0;
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(Dest.GetScanLine(y), FIntensityPtr + static_cast<size_t>(y) * FWidth,
                    sizeof(TYUV96Pixel) * static_cast<size_t>(FWidth));
    return 0;
}

int TDataContainerYUV::CopyAndConvertFromImage(const TFImage &Source, int Left, int Top, int Right, int Bottom)
{
    if (!ok() || !Source.HasPixels()
        || !oi::containerAreaFits(Left, Top, Right, Bottom, Source.Width(), Source.Height(), FWidth, FHeight)) {
        LogMessage(QString::fromLatin1(kCopyToContainer));
        return -1;
    }
    // The colour model is not examined: the three floats are converted as R, G, B whatever they
    // hold. With Left = 10 and Top = 5, image (12, 6) lands at container (2, 1), index 2 + FWidth.
    // Pixels outside the copied rectangle keep their old values.
    for (int y = Top; y <= Bottom; ++y) {
        const float *src = Source.GetScanLine(y);
        TYUV96Pixel *dst = FIntensityPtr + static_cast<size_t>(y - Top) * FWidth;
        for (int x = Left; x <= Right; ++x)
            dst[x - Left] = yuvOf(src + 3 * static_cast<size_t>(x));
    }
    return 0;
}

int TDataContainerYUV::CopyAndConvertYDataFromImage(const TFImage &Source, int Left, int Top, int Right,
                                                    int Bottom)
{
    const auto start = std::chrono::steady_clock::now();
    if (!ok() || !Source.HasPixels()
        || !oi::containerAreaFits(Left, Top, Right, Bottom, Source.Width(), Source.Height(), FWidth, FHeight)) {
        LogMessage(QString::fromLatin1(kCopyYToContainer));
        return -1;
    }
    for (int y = Top; y <= Bottom; ++y) {
        const float *src = Source.GetScanLine(y);
        TYUV96Pixel *dst = FIntensityPtr + static_cast<size_t>(y - Top) * FWidth;
        for (int x = Left; x <= Right; ++x)
            dst[x - Left] = TYUV96Pixel{lumaOf(src + 3 * static_cast<size_t>(x)), 0.0f, 0.0f};
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Whole milliseconds, rounded down, so a quick copy returns 0; only a negative result means
    // failure.
    return static_cast<int>(ms.count());
}

int TDataContainerYUV::CopyAndConvertToImage(TFImage &Dest, int Left, int Top, int Right, int Bottom) const
{
    // The rectangle is in container coordinates and lands at the image's
    // origin.
    if (!ok() || !Dest.HasPixels()
        || !oi::containerAreaFits(Left, Top, Right, Bottom, FWidth, FHeight, Dest.Width(), Dest.Height())) {
        LogMessage(QString::fromLatin1(kCopyFromContainer));
        return -1;
    }
    for (int y = Top; y <= Bottom; ++y) {
        // With Left = 10 and Top = 5, container (12, 6) is written to image (2, 1).
        float *dst = Dest.GetScanLine(y - Top);
        const TYUV96Pixel *src = FIntensityPtr + static_cast<size_t>(y) * FWidth;
        for (int x = Left; x <= Right; ++x) {
            const TYUV96Pixel p = src[x];
            float *out = dst + 3 * static_cast<size_t>(x - Left);
            // Above 1 becomes 1, then below 0 becomes 0 (NaN counts as below).
            const TRGB96Pixel rgb = oi::bt601::toRGB(p.y, p.u, p.v);
            out[0] = oi::clamp01(rgb.Red);
            out[1] = oi::clamp01(rgb.Green);
            out[2] = oi::clamp01(rgb.Blue);
        }
    }
    return 0;
}

int TDataContainerYUV::CopyYDataToContainer(TBlurDataContainer &Dest) const
{
    // Only the element counts are compared, not the shapes. Values travel by flat index, so equal
    // widths are needed to keep coordinates: from a 4 x 2 container into an 8 x 1 one, (0, 1) has
    // index 4 and arrives at (4, 0).
    if (!ok() || !Dest.ImageDataPtr() || Dest.ElementCount() < ElementCount()) {
        LogMessage(QString::fromLatin1(kCopyYData));
        return -1;
    }
    float *dst = Dest.ImageDataPtr();
    const int64_t n = ElementCount();
    for (int64_t i = 0; i < n; ++i)
        dst[i] = FIntensityPtr[i].y;
    return 0;
}

int TDataContainerYUV::CopyYDataFromContainer(const TBlurDataContainer &Source)
{
    if (!ok() || !Source.ImageDataPtr() || Source.ElementCount() < ElementCount()) {
        LogMessage(QString::fromLatin1(kCopyYData));
        return -1;
    }
    const float *src = Source.ImageDataPtr();
    const int64_t n = ElementCount();
    // Assigns the one member rather than a whole pixel, so u and v from an earlier conversion are
    // still there for CopyAndConvertToImage.
    for (int64_t i = 0; i < n; ++i)
        FIntensityPtr[i].y = src[i];
    return 0;
}

int TDataContainerYUV::ZeroData()
{
    // All-zero bytes read as 0.0f, so one memset clears every y, u and v. Without an array there
    // is nothing to clear, and the result is still 0.
    if (FIntensityPtr)
        std::memset(static_cast<void *>(FIntensityPtr), 0, FBytes);
    return 0;
}
