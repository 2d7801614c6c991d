#include "core/Crop.h"
#include "core/ParallelRows.h"
#include "core/DataContainer.h"
#include "core/DataContainerRGB.h"
#include "core/FFTDataContainer.h"
#include "core/FImage.h"
#include "core/PadBorders.h"
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// The FFT's radices with dedicated butterflies, smallest first.
constexpr int kRadices[6] = {2, 3, 4, 5, 8, 10};

// Seed rows and columns copied from the opposite edge. One for every source
// of at least 1 x 1, so the bands always start inside the padded plane.
constexpr int kSeed = 1;

int64_t countSmallFactors(int64_t n)
{
    int64_t count = n == 1 ? 1 : 0;
    int i = 5;
    while (n > 1 && i >= 0) {
        if (n % kRadices[i] == 0) {
            n /= kRadices[i];
            ++count;
        } else {
            --i;
        }
    }
    return count;
}

// The rows [i0, i1) and columns [j0, j1) of a dw x dh rectangle at (left, top)
// that fall inside a sw x sh source.
struct Overlap
{
    int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    bool empty() const { return i0 >= i1 || j0 >= j1; }
};

Overlap overlap(int sw, int sh, int left, int top, int dw, int dh)
{
    // Every bound is limited to 0..dh or 0..dw in 64 bits before it becomes
    // an int: -INT_MIN does not fit one, and would turn into a negative row.
    const auto within = [](int64_t v, int limit) { return static_cast<int>(std::clamp<int64_t>(v, 0, limit)); };
    Overlap o;
    o.i0 = within(-int64_t(top), std::max(dh, 0));
    o.i1 = within(int64_t(sh) - top, std::max(dh, 0));
    o.j0 = within(-int64_t(left), std::max(dw, 0));
    o.j1 = within(int64_t(sw) - left, std::max(dw, 0));
    return o;
}

// Copies the overlap of plane src (sw x sh) with the rectangle into dst
// (dw x dh, already zero).
void cropPlane(const float *src, int sw, int sh, int left, int top, float *dst, int dw, int dh)
{
    const Overlap o = overlap(sw, sh, left, top, dw, dh);
    if (o.empty())
        return;
    const size_t count = static_cast<size_t>(o.j1 - o.j0);
    oi::parallelRows(o.i0, o.i1, [&](int i) {
        std::memcpy(dst + static_cast<size_t>(i) * dw + o.j0,
                    src + static_cast<size_t>(top + i) * sw + static_cast<size_t>(left + o.j0), count * sizeof(float));
    });
}

// A side of the padded plane, or -1 when it does not fit an int.
int paddedSide(int length, int border, int times)
{
    const int64_t side = int64_t(length) + int64_t(times) * border;
    return side > INT_MAX ? -1 : static_cast<int>(side);
}

// Fills P's borders around the source at (ex, ey) and cuts R out of it:
// R[j, i] = P[j + ex div 2, i + ey div 2].
void padAndCut(TDataContainer &P, int W, int H, int ex, int ey, TDataContainer &R)
{
    oi::fillPadBorders(P.ImageDataPtr(), W, H, ex, ey, kSeed);
    const size_t rowBytes = static_cast<size_t>(R.Width()) * sizeof(float);
    oi::parallelRows(0, R.Height(),
                     [&](int i) { std::memcpy(R.GetScanLine(i), P.GetScanLine(i + ey / 2) + ex / 2, rowBytes); });
}

// Cuts R, of (W + ex) x (H + ey), from the padded plane P, into which
// place() has put the W x H source at (ex, ey). False when P could not be
// allocated.
template <class Place>
bool padIntoExisting(int W, int H, int ex, int ey, TDataContainer &R, Place place)
{
    const int pw = paddedSide(W, ex, 2), ph = paddedSide(H, ey, 2);
    if (pw < 0 || ph < 0)
        return false;
    TDataContainer P(pw, ph, false);
    if (!P.ok())
        return false;
    place(P);
    padAndCut(P, W, H, ex, ey, R);
    return true;
}

// Puts one channel of the image into P at (ex, ey).
void placeChannel(const TFImage &Image, int Channel, int ex, int ey, TDataContainer &P)
{
    const int W = Image.Width();
    oi::parallelRows(0, Image.Height(), [&](int y) {
        const float *src = Image.GetScanLine(y);
        float *dst = P.GetScanLine(y + ey) + ex;
        for (int x = 0; x < W; ++x)
            dst[x] = src[3 * static_cast<size_t>(x) + Channel];
    });
}

// A new Result cut as padIntoExisting does. Null when a container could not
// be allocated.
template <class Result, class Place>
std::unique_ptr<Result> padInto(int W, int H, int ex, int ey, bool complexResult, Place place)
{
    if (paddedSide(W, ex, 1) < 0 || paddedSide(H, ey, 1) < 0)
        return nullptr;
    auto R = std::make_unique<Result>(W + ex, H + ey, complexResult);
    if (!R->ok() || !padIntoExisting(W, H, ex, ey, *R, place))
        return nullptr;
    return R;
}

} // namespace

std::unique_ptr<TFFTDataContainer> CropToFFTContainer(const TDataContainer &Source, int Left, int Top, int Width,
                                                      int Height)
{
    auto d = std::make_unique<TFFTDataContainer>(Width, Height, false);
    if (!d->ok())
        return nullptr;
    if (Source.ImageDataPtr())
        cropPlane(Source.ImageDataPtr(), Source.Width(), Source.Height(), Left, Top, d->ImageDataPtr(), Width, Height);
    return d;
}

std::unique_ptr<TDataContainerRGB> CropImageToRGBContainer(const TFImage &Image, int Left, int Top, int Width,
                                                           int Height)
{
    auto d = std::make_unique<TDataContainerRGB>(Width, Height, false);
    if (!d->ok())
        return nullptr;
    if (!Image.HasPixels())
        return d;
    const Overlap o = overlap(Image.Width(), Image.Height(), Left, Top, Width, Height);
    if (o.empty())
        return d;
    for (int i = o.i0; i < o.i1; ++i) {
        const float *src = Image.GetScanLine(Top + i);
        if (!src)
            continue;
        const size_t row = static_cast<size_t>(i) * Width;
        for (int j = o.j0; j < o.j1; ++j) {
            const float *p = src + 3 * (static_cast<size_t>(Left) + j);
            d->RedDataPtr()[row + j] = p[0];
            d->GreenDataPtr()[row + j] = p[1];
            d->BlueDataPtr()[row + j] = p[2];
        }
    }
    return d;
}

std::unique_ptr<TDataContainer> PadImageForFFT(const TFImage &Image, int Channel)
{
    const int W = Image.Width(), H = Image.Height();
    if (W < 1 || H < 1 || !Image.HasPixels() || Channel < 0 || Channel > 2)
        return nullptr;
    const int ex = oi::padImageBorder(W), ey = oi::padImageBorder(H);
    // Only the asked channel is padded: the channels never mix, so padding the
    // other two would cost twice the memory for nothing.
    return padInto<TDataContainer>(W, H, ex, ey, false,
                                   [&](TDataContainer &P) { placeChannel(Image, Channel, ex, ey, P); });
}

bool PadImageForFFTInto(const TFImage &Image, int Channel, TDataContainer &Dest,
                        std::unique_ptr<TDataContainer> &Scratch)
{
    const int W = Image.Width(), H = Image.Height();
    if (W < 1 || H < 1 || !Image.HasPixels() || Channel < 0 || Channel > 2 || !Dest.ImageDataPtr())
        return false;
    const int ex = oi::padImageBorder(W), ey = oi::padImageBorder(H);
    const int pw = paddedSide(W, ex, 2), ph = paddedSide(H, ey, 2);
    if (pw < 0 || ph < 0 || paddedSide(W, ex, 1) != Dest.Width() || paddedSide(H, ey, 1) != Dest.Height())
        return false;
    if (!Scratch || !Scratch->ok() || Scratch->Width() != pw || Scratch->Height() != ph) {
        Scratch.reset();
        Scratch = std::make_unique<TDataContainer>(pw, ph, false);
        if (!Scratch->ok()) {
            Scratch.reset();
            return false;
        }
    }
    // The placement and the border filling write every element of the
    // scratch plane before anything reads it, so an old channel leaves no
    // trace.
    placeChannel(Image, Channel, ex, ey, *Scratch);
    padAndCut(*Scratch, W, H, ex, ey, Dest);
    return true;
}

std::unique_ptr<TFFTDataContainer> PadForFFT(const TDataContainer &Source, int &PadX, int &PadY)
{
    PadX = 0;
    PadY = 0;
    const int W = Source.Width(), H = Source.Height();
    if (W < 1 || H < 1 || !Source.ImageDataPtr())
        return nullptr;
    const int ex = oi::padForFFTBorder(W), ey = oi::padForFFTBorder(H);
    auto R = padInto<TFFTDataContainer>(W, H, ex, ey, true, [&](TDataContainer &P) {
        cropPlane(Source.ImageDataPtr(), W, H, -ex, -ey, P.ImageDataPtr(), P.Width(), P.Height());
    });
    if (R) {
        PadX = ex / 2;
        PadY = ey / 2;
    }
    return R;
}

bool PadForFFTInto(const TDataContainer &Source, TFFTDataContainer &Dest, int &PadX, int &PadY)
{
    return PadForFFTInto(Source.ImageDataPtr(), Source.Width(), Source.Height(), Dest, PadX, PadY);
}

bool PadForFFTInto(const float *Source, int W, int H, TFFTDataContainer &Dest, int &PadX, int &PadY)
{
    PadX = 0;
    PadY = 0;
    if (W < 1 || H < 1 || !Source || !Dest.ok())
        return false;
    const int ex = oi::padForFFTBorder(W), ey = oi::padForFFTBorder(H);
    if (paddedSide(W, ex, 1) != Dest.Width() || paddedSide(H, ey, 1) != Dest.Height())
        return false;
    Dest.ZeroComplexData();
    if (!padIntoExisting(W, H, ex, ey, Dest, [&](TDataContainer &P) {
            cropPlane(Source, W, H, -ex, -ey, P.ImageDataPtr(), P.Width(), P.Height());
        }))
        return false;
    PadX = ex / 2;
    PadY = ey / 2;
    return true;
}

int CountSmallFactors(int n) { return static_cast<int>(countSmallFactors(n)); }

int PaddedSourceOffset(int PaddedLength, int SourceLength)
{
    const int64_t border = static_cast<int64_t>(PaddedLength) - SourceLength;
    return static_cast<int>(border - border / 2);
}

namespace oi {

int padImageBorder(int length)
{
    int64_t e = length / 15;
    while (countSmallFactors(static_cast<int64_t>(length) + e) < 4)
        ++e;
    return static_cast<int>(std::max<int64_t>(e, 3 * kSeed));
}

int padForFFTBorder(int length) { return std::max(length / 4, 3 * kSeed); }

} // namespace oi
