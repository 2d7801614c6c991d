#pragma once
// Working planes: flat, row-major, zero-filled 32-bit float planes that the
// tools compute on instead of the image itself. Element (x, y) is at index
// x + y * Width(); row 0 is the top row of the image.
//
// Element access (GetPixel, SetPixel, GetComplexPixel, SetComplexPixel,
// GetScanLine) checks nothing: the caller keeps 0 <= x < Width(),
// 0 <= y < Height() and touches plane 2 only when ComplexData() holds. The
// copies check their sizes and rectangles and refuse (log, -1, nothing
// written) what does not fit.
#include <cstddef>
#include <cstdint>

class TFImage;

// "...not have enough RAM... [0998]" in the log and an error box: what a
// plane that cannot be allocated reports (also for callers whose own
// containers failed, such as a whole-image working copy).
void ReportImageAllocationFailure();

struct TComplex
{
    float Real;
    float Imag;
};

class TDataContainer
{
public:
    // Allocates plane 1, and plane 2 (imaginary parts) when ComplexData; both
    // zeroed. A plane of 2^31 bytes or more, a side <= 0, or memory running
    // out logs "[0998]" (plane 1) or "[0999]" (plane 2) with an error box and
    // then "[1000]"; the container then exists without that plane: see ok().
    TDataContainer(int Width, int Height, bool ComplexData = false);
    virtual ~TDataContainer();
    TDataContainer(const TDataContainer &) = delete;
    TDataContainer &operator=(const TDataContainer &) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool ComplexData() const { return FComplexData; }
    // Whether the planes exist (plane 1, and plane 2 when ComplexData).
    bool ok() const { return FIntensityPtr && (!FComplexData || FComplexPtr); }
    // Width x Height, in 64 bits.
    int64_t ElementCount() const { return static_cast<int64_t>(FWidth) * FHeight; }

    // Plane 1 (intensity or real parts) and plane 2 (imaginary parts; null
    // without ComplexData). 64-byte aligned.
    float *ImageDataPtr() const { return FIntensityPtr; }
    float *ComplexDataPtr() const { return FComplexPtr; }

    float GetPixel(int x, int y) const { return FIntensityPtr[index(x, y)]; }
    void SetPixel(int x, int y, float Data) { FIntensityPtr[index(x, y)] = Data; }
    TComplex GetComplexPixel(int x, int y) const
    {
        const size_t i = index(x, y);
        return TComplex{FIntensityPtr[i], FComplexPtr[i]};
    }
    void SetComplexPixel(int x, int y, const TComplex &Data)
    {
        const size_t i = index(x, y);
        FIntensityPtr[i] = Data.Real;
        FComplexPtr[i] = Data.Imag;
    }
    // Address of element (0, Row) of plane 1.
    float *GetScanLine(int Row) const { return FIntensityPtr + static_cast<size_t>(Row) * FWidth; }

    // Channel 1, 2, 3 is red, green, blue of an RGB image and y, u, v of a
    // YUV one; another channel number, or an HSV image, gives zeros. Reads
    // the image at the container's own coordinates, so the image must be at
    // least as large. 0, or -1 after "[1005]".
    int CopyFromImage(uint8_t Channel, const TFImage &Image);
    // Writes plane 1 into that channel of the image at the same coordinates
    // (nothing for an HSV image). 0, or -1 after "[1006]".
    int CopyToImage(uint8_t Channel, TFImage &Image) const;

    // Note the direction: FastCopyTo copies Source's plane 1 INTO this
    // container (the name reads backwards, and callers rely on it);
    // FastCopyFrom copies this container's plane 1 out into Dest. Both copy
    // this container's Width x Height values, so the other container must
    // hold at least as many. 0, or -1 after "[1005]" / "[1006]".
    int FastCopyTo(const TDataContainer &Source);
    int FastCopyFrom(TDataContainer &Dest) const;

    int ZeroData();        // plane 1 := 0
    int ZeroComplexData(); // both planes := 0

protected:
    size_t index(int x, int y) const { return static_cast<size_t>(x) + static_cast<size_t>(y) * FWidth; }
    size_t PlaneBytes() const { return FPlaneBytes; }
    void ZeroImaginaryPlane(); // plane 2 := 0 (when there is one)

    float *FIntensityPtr = nullptr;
    float *FComplexPtr = nullptr;
    int FWidth = 0;
    int FHeight = 0;
    bool FComplexData = false;

private:
    size_t FPlaneBytes = 0;
    void *FComplexBlock = nullptr; // plane 2 starts kPlaneStagger bytes into it
};
