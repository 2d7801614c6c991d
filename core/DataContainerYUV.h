#pragma once
// One array of TYUV96Pixel (BT.601 luminance and colour differences), filled
// from the image's RGB values with conversion and written back the same way:
// the working copy of the sharpening deconvolution and the unsharp mask.
// Element (x, y) is at index x + y * Width(); row 0 at the top.
#include "core/PixelTypes.h"
#include <cstddef>
#include <cstdint>

class TFImage;
class TBlurDataContainer;

class TDataContainerYUV
{
public:
    // Width x Height zeroed pixels. ComplexData is accepted and not used. An
    // array of 2^31 bytes or more, a side <= 0 or memory running out logs
    // "Y[1000]"; ok() is then false.
    TDataContainerYUV(int Width, int Height, bool ComplexData = false);
    virtual ~TDataContainerYUV();
    TDataContainerYUV(const TDataContainerYUV &) = delete;
    TDataContainerYUV &operator=(const TDataContainerYUV &) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool ok() const { return FIntensityPtr != nullptr; }
    int64_t ElementCount() const { return static_cast<int64_t>(FWidth) * FHeight; }
    TYUV96Pixel *DataPtr() const { return FIntensityPtr; }

    // No bounds checks.
    TYUV96Pixel GetPixel(int x, int y) const { return FIntensityPtr[index(x, y)]; }
    void SetPixel(int x, int y, const TYUV96Pixel &Data) { FIntensityPtr[index(x, y)] = Data; }

    // Only for an image whose colour model is YUV: every container pixel from
    // (to) the same coordinates; any other model copies nothing and gives 0.
    // 0, or -1 after "Y[1005]" ("Y[1006]" for CopyToImage).
    int CopyFromImage(const TFImage &Source);
    int CopyToImage(TFImage &Dest) const;

    // The image rectangle Left..Right x Top..Bottom (inclusive, image
    // coordinates) converted from RGB to y, u, v into the container from its
    // top-left corner. 0, or -1 after "Y[1005]".
    int CopyAndConvertFromImage(const TFImage &Source, int Left, int Top, int Right, int Bottom);
    // As above but only y; u and v are stored as 0. Elapsed milliseconds, or
    // -1 after "Y[1005a]".
    int CopyAndConvertYDataFromImage(const TFImage &Source, int Left, int Top, int Right, int Bottom);
    // Note the coordinates: here the rectangle is in CONTAINER coordinates and
    // lands at the image's top-left corner, container (x, y) to image
    // (x - Left, y - Top) -- the mirror of CopyAndConvertFromImage. Callers
    // pass the whole image, where both conventions agree. y, u, v go back to
    // R, G, B, each clamped to 0..1. 0, or -1 after "Y[1006]".
    int CopyAndConvertToImage(TFImage &Dest, int Left, int Top, int Right, int Bottom) const;

    // The y of all Width x Height pixels, in index order, into Dest's plane 1
    // (which must hold at least as many values), and back (u and v kept).
    // 0, or -1 after "Y[1007]".
    int CopyYDataToContainer(TBlurDataContainer &Dest) const;
    int CopyYDataFromContainer(const TBlurDataContainer &Source);

    int ZeroData(); // every pixel := (0, 0, 0)

protected:
    size_t index(int x, int y) const { return static_cast<size_t>(x) + static_cast<size_t>(y) * FWidth; }

    TYUV96Pixel *FIntensityPtr = nullptr;
    int FWidth = 0;
    int FHeight = 0;

private:
    size_t FBytes = 0;
};
