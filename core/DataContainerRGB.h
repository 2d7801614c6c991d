#pragma once
// Three float planes (red, green, blue) for a whole image or a rectangle of
// it: the working copy of most filter, multiscale and deconvolution tools.
// Element (x, y) of each plane is at index x + y * Width(); row 0 at the top.
#include "core/PixelTypes.h"
#include <cstddef>
#include <cstdint>

class TFImage;

class TDataContainerRGB
{
public:
    // Three zeroed planes. ComplexData is accepted and not used. A plane of
    // 2^31 bytes or more, a side <= 0 or memory running out logs "RGB[1000]";
    // ok() is then false.
    TDataContainerRGB(int Width, int Height, bool ComplexData = false);
    // Three planes whose values are left as they are found, for a working
    // copy written in full before it is read: taken from the memory the
    // process keeps for such copies (oi::allocScratch), so a run repeated on
    // the same size neither faults in nor zeroes its planes. Fails as above.
    struct TUninitialised
    {
    };
    TDataContainerRGB(int Width, int Height, TUninitialised);
    virtual ~TDataContainerRGB();
    TDataContainerRGB(const TDataContainerRGB &) = delete;
    TDataContainerRGB &operator=(const TDataContainerRGB &) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool ok() const { return FRedIntensityPtr && FGreenIntensityPtr && FBlueIntensityPtr; }
    int64_t ElementCount() const { return static_cast<int64_t>(FWidth) * FHeight; }

    float *RedDataPtr() const { return FRedIntensityPtr; }
    float *GreenDataPtr() const { return FGreenIntensityPtr; }
    float *BlueDataPtr() const { return FBlueIntensityPtr; }

    // No bounds checks (as the single-plane container).
    TRGB96Pixel GetPixel(int x, int y) const
    {
        const size_t i = index(x, y);
        return TRGB96Pixel{FRedIntensityPtr[i], FGreenIntensityPtr[i], FBlueIntensityPtr[i]};
    }
    void SetPixel(int x, int y, const TRGB96Pixel &Data)
    {
        const size_t i = index(x, y);
        FRedIntensityPtr[i] = Data.Red;
        FGreenIntensityPtr[i] = Data.Green;
        FBlueIntensityPtr[i] = Data.Blue;
    }

    // Every container pixel from the same coordinates of the image: RGB as
    // it is, YUV's y, u, v into red, green, blue; an HSV image stores
    // nothing. The image must be at least the container's size. 0, or -1
    // after "RGB[1005]".
    int CopyFromImage(const TFImage &Source);
    // The reverse (an HSV image receives nothing). 0, or -1 after "RGB[1006]".
    int CopyToImage(TFImage &Dest) const;

    // The image rectangle Left..Right x Top..Bottom (inclusive) into the
    // container from its top-left corner, image (x, y) to (x - Left, y - Top),
    // whatever the colour model. The rectangle must lie inside the image and
    // fit the container. 0, or -1 after "RGB[1005]".
    int CopyAreaFromImage(const TFImage &Source, int Left, int Top, int Right, int Bottom);
    // Back again: container (x - Left, y - Top) to image (x, y) for the same
    // rectangle. 0, or -1 after "RGB[1006]".
    int CopyAreaToImage(TFImage &Dest, int Left, int Top, int Right, int Bottom) const;

protected:
    size_t index(int x, int y) const { return static_cast<size_t>(x) + static_cast<size_t>(y) * FWidth; }

    float *FRedIntensityPtr = nullptr;
    float *FGreenIntensityPtr = nullptr;
    float *FBlueIntensityPtr = nullptr;
    int FWidth = 0;
    int FHeight = 0;

private:
    TDataContainerRGB(int Width, int Height, bool ComplexData, bool Scratch);

    void *FBlock = nullptr; // the three planes
    size_t FBlockBytes = 0;
    bool FScratch = false; // FBlock came from oi::allocScratch
};
