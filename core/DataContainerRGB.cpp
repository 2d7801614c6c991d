#include "core/DataContainerRGB.h"
#include "core/ContainerArea.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "core/ParallelRows.h"
#include "platform/ZeroAlloc.h"

#include <emmintrin.h>
#include <cstdint>

namespace {

const char *const kCreateFailed =
    "ERROR: Failed to create data container. This probably means your computer does not have enough RAM, "
    "or you are processing a large image using the 32-bit version of Ondrel Image. RGB[1000]";
const char *const kCopyToContainer = "ERROR: Failed to copy data to data container. RGB[1005]";
const char *const kCopyFromContainer = "ERROR: Failed to copy data from data container. RGB[1006]";

// Count pixels from three planes into RGB triples. Four at a time in
// registers: a copy back into the image goes at the speed of the memory
// rather than of one store per value.
void interleaveRow(const float *R, const float *G, const float *B, int Count, float *Dst)
{
    int x = 0;
    for (; x + 4 <= Count; x += 4, Dst += 12) {
        const __m128 r = _mm_loadu_ps(R + x), g = _mm_loadu_ps(G + x), b = _mm_loadu_ps(B + x);
        const __m128 rgLo = _mm_unpacklo_ps(r, g), rgHi = _mm_unpackhi_ps(r, g); // r0 g0 r1 g1, r2 g2 r3 g3
        const __m128 gbLo = _mm_unpacklo_ps(g, b), gbHi = _mm_unpackhi_ps(g, b); // g0 b0 g1 b1, g2 b2 g3 b3
        const __m128 brLo = _mm_unpacklo_ps(b, r), brHi = _mm_unpackhi_ps(b, r); // b0 r0 b1 r1, b2 r2 b3 r3
        _mm_storeu_ps(Dst, _mm_shuffle_ps(rgLo, brLo, _MM_SHUFFLE(3, 0, 1, 0)));     // r0 g0 b0 r1
        _mm_storeu_ps(Dst + 4, _mm_shuffle_ps(gbLo, rgHi, _MM_SHUFFLE(1, 0, 3, 2))); // g1 b1 r2 g2
        _mm_storeu_ps(Dst + 8, _mm_shuffle_ps(brHi, gbHi, _MM_SHUFFLE(3, 2, 3, 0))); // b2 r3 g3 b3
    }
    for (; x < Count; ++x, Dst += 3) {
        Dst[0] = R[x];
        Dst[1] = G[x];
        Dst[2] = B[x];
    }
}

} // namespace

namespace {

// The three planes lie in one block, each starting 64 bytes further into a
// page than the one before, so that element i of the three never shares the
// low address bits (no false aliasing between the planes' loads and stores)
// and each stays aligned for vector code. One block of three planes takes
// huge pages where one plane alone would not: a 512 x 512 container is two
// first-touch faults of 2 MB pages instead of 768 of 4 KB.
constexpr size_t kPlaneAlign = 64, kPage = 4096;

size_t planeStride(size_t Bytes) { return (Bytes + kPage - 1) / kPage * kPage + kPlaneAlign; }

} // namespace

TDataContainerRGB::TDataContainerRGB(int Width, int Height, bool) : TDataContainerRGB(Width, Height, false, false) {}

TDataContainerRGB::TDataContainerRGB(int Width, int Height, TUninitialised)
    : TDataContainerRGB(Width, Height, false, true)
{
}

TDataContainerRGB::TDataContainerRGB(int Width, int Height, bool, bool Scratch)
    : FWidth(Width), FHeight(Height), FScratch(Scratch)
{
    size_t bytes = 0;
    if (oi::checkedSize(Width, Height, sizeof(float), &bytes) && planeStride(bytes) <= SIZE_MAX / 3) {
        FBlockBytes = 3 * planeStride(bytes);
        FBlock = Scratch ? oi::allocScratch(FBlockBytes) : oi::allocZeroed(FBlockBytes);
        if (FBlock) {
            char *base = static_cast<char *>(FBlock);
            FRedIntensityPtr = reinterpret_cast<float *>(base);
            FGreenIntensityPtr = reinterpret_cast<float *>(base + planeStride(bytes));
            FBlueIntensityPtr = reinterpret_cast<float *>(base + 2 * planeStride(bytes));
        }
    }
    if (!ok())
        LogMessage(QString::fromLatin1(kCreateFailed));
}

TDataContainerRGB::~TDataContainerRGB()
{
    if (FScratch)
        oi::freeScratch(FBlock, FBlockBytes);
    else
        oi::freeZeroed(FBlock, FBlockBytes);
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
        const size_t row = static_cast<size_t>(y) * FWidth;
        interleaveRow(FRedIntensityPtr + row, FGreenIntensityPtr + row, FBlueIntensityPtr + row, FWidth,
                      Dest.GetScanLine(y));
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
        const size_t row = static_cast<size_t>(y - Top) * FWidth;
        interleaveRow(FRedIntensityPtr + row, FGreenIntensityPtr + row, FBlueIntensityPtr + row, Right - Left + 1,
                      Dest.GetScanLine(y) + 3 * static_cast<size_t>(Left));
    });
    return 0;
}
