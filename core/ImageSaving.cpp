// Saving the float image through FreeImage, and the integer and grey bitmaps
// the file formats need. Every conversion maps NaN to 0, clamps, then rounds
// half to even, with the product c x 255 or c x 65535 formed in single
// precision, so a value a hair above 1 never wraps to black.
#include "core/FImage.h"
#include "core/Logging.h"
#include "platform/Rounding.h"
#include "platform/AtomicFile.h"
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <algorithm>

namespace {

// Rec. 709 luminance weights, applied in double precision.
constexpr double kWeightRed = 0.2126;
constexpr double kWeightGreen = 0.7152;
constexpr double kWeightBlue = 0.0722;

QString saveFailure(const QString &fileName)
{
    return QStringLiteral("ERROR: Could not save file: ") + fileName + QLatin1Char('.');
}

// Allocates the target bitmap and fills it row by row (same row order as the
// float bitmap, rows in parallel); null when the source or the allocation is
// missing.
template <typename Convert>
FIBITMAP *convertRows(FIBITMAP *source, FREE_IMAGE_TYPE type, int bpp, Convert convert)
{
    if (!source || FreeImage_GetImageType(source) != FIT_RGBF)
        return nullptr;
    const int width = int(FreeImage_GetWidth(source));
    const int height = int(FreeImage_GetHeight(source));
    FIBITMAP *target = FreeImage_AllocateT(type, width, height, bpp);
    if (!target)
        return nullptr;
    tbb::parallel_for(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int> &rows) {
        for (int y = rows.begin(); y != rows.end(); ++y) {
            const FIRGBF *src = reinterpret_cast<const FIRGBF *>(FreeImage_GetScanLine(source, y));
            convert(src, FreeImage_GetScanLine(target, y), width);
        }
    });
    FreeImage_CloneMetadata(target, source);
    return target;
}

template <typename Convert>
FIBITMAP *convertOrReport(FIBITMAP *source, FREE_IMAGE_TYPE type, int bpp, const char *failure, Convert convert)
{
    FIBITMAP *result = nullptr;
    try {
        result = convertRows(source, type, bpp, convert);
    } catch (...) {
        result = nullptr;
    }
    if (!result)
        LogError(QString::fromLatin1(failure), true);
    return result;
}

// The image library leaves a truncated file behind when it fails after
// opening its target, which would destroy an overwritten original. So the
// file is encoded in memory and handed whole to the atomic writer.
bool writeBitmap(FREE_IMAGE_FORMAT format, FIBITMAP *bitmap, int flags, const QString &fileName)
{
    if (!bitmap || fileName.isEmpty() || format == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(format))
        return false;
    FIMEMORY *memory = FreeImage_OpenMemory(nullptr, 0);
    if (!memory)
        return false;
    bool ok = false;
    try {
        BYTE *data = nullptr;
        DWORD size = 0;
        if (FreeImage_SaveToMemory(format, bitmap, memory, flags) && FreeImage_AcquireMemory(memory, &data, &size)
            && data && size > 0 && FreeImage_SeekMemory(memory, 0, SEEK_END)
            && FreeImage_TellMemory(memory) == long(size)) {
            ok = oi::writeFileAtomically(fileName, reinterpret_cast<const char *>(data), qint64(size));
        }
    } catch (...) {
        ok = false;
    }
    FreeImage_CloseMemory(memory);
    return ok;
}

// Saves a temporary bitmap and releases it.
bool writeAndRelease(FREE_IMAGE_FORMAT format, FIBITMAP *temporary, int flags, const QString &fileName)
{
    const bool ok = writeBitmap(format, temporary, flags, fileName);
    if (temporary)
        FreeImage_Unload(temporary);
    return ok;
}

} // namespace

FIBITMAP *TFImage::ConvertTo24Bit() const
{
    return convertOrReport(FBitmap, FIT_BITMAP, 24, "ERROR: Could not convert to 24-bit for saving.",
                           [](const FIRGBF *src, BYTE *dst, int width) {
                               for (int x = 0; x < width; ++x, dst += 3) {
                                   dst[FI_RGBA_RED] = oi::unitToByte(src[x].red);
                                   dst[FI_RGBA_GREEN] = oi::unitToByte(src[x].green);
                                   dst[FI_RGBA_BLUE] = oi::unitToByte(src[x].blue);
                               }
                           });
}

FIBITMAP *TFImage::ConvertTo48Bit() const
{
    return convertOrReport(FBitmap, FIT_RGB16, 48, "ERROR: Could not convert to 48-bit for saving.",
                           [](const FIRGBF *src, BYTE *line, int width) {
                               FIRGB16 *dst = reinterpret_cast<FIRGB16 *>(line);
                               for (int x = 0; x < width; ++x) {
                                   dst[x].red = oi::unitToWord(src[x].red);
                                   dst[x].green = oi::unitToWord(src[x].green);
                                   dst[x].blue = oi::unitToWord(src[x].blue);
                               }
                           });
}

FIBITMAP *TFImage::ConvertTo16BitGrey() const
{
    return convertOrReport(FBitmap, FIT_UINT16, 16, "ERROR: Could not convert to 16-bit grayscale for saving.",
                           [](const FIRGBF *src, BYTE *line, int width) {
                               WORD *dst = reinterpret_cast<WORD *>(line);
                               for (int x = 0; x < width; ++x) {
                                   // Weighted from the words a 48-bit save would store.
                                   const double grey = kWeightRed * oi::unitToWord(src[x].red)
                                                       + kWeightGreen * oi::unitToWord(src[x].green)
                                                       + kWeightBlue * oi::unitToWord(src[x].blue);
                                   dst[x] = oi::levelToWord(grey);
                               }
                           });
}

FIBITMAP *TFImage::ConvertTo32BitGrey() const
{
    return convertOrReport(FBitmap, FIT_FLOAT, 32, "ERROR: Could not convert to 32-bit grayscale for saving.",
                           [](const FIRGBF *src, BYTE *line, int width) {
                               float *dst = reinterpret_cast<float *>(line);
                               for (int x = 0; x < width; ++x)
                                   dst[x] = float(kWeightRed * double(oi::clamp01(src[x].red))
                                                  + kWeightGreen * double(oi::clamp01(src[x].green))
                                                  + kWeightBlue * double(oi::clamp01(src[x].blue)));
                           });
}

int TFImage::SaveJPEGImage(const QString &FileName, int Compression, bool Progressive, bool, bool)
{
    bool ok = false;
    try {
        // 0 would mean the library's default quality, and values above 100
        // would spill into the other flag bits.
        const int quality = std::clamp(Compression, 1, 100);
        const int flags = quality | (Progressive ? JPEG_PROGRESSIVE : 0);
        ok = writeAndRelease(FIF_JPEG, ConvertTo24Bit(), flags, FileName);
    } catch (...) {
        ok = false;
    }
    if (ok)
        return 0;
    LogError(saveFailure(FileName), true);
    return -1;
}

bool TFImage::SaveTIFFImage(const QString &FileName, int CompressionIndex, int BPPIndex)
{
    static const int kFlags[] = {TIFF_NONE, TIFF_PACKBITS, TIFF_DEFLATE, TIFF_ADOBE_DEFLATE, TIFF_JPEG};
    bool ok = false;
    try {
        const int flags = CompressionIndex >= 0 && CompressionIndex <= 4 ? kFlags[CompressionIndex] : TIFF_DEFAULT;
        switch (BPPIndex) {
        case 0: ok = writeAndRelease(FIF_TIFF, ConvertTo24Bit(), flags, FileName); break;
        case 1: ok = writeAndRelease(FIF_TIFF, ConvertTo48Bit(), flags, FileName); break;
        case 2: ok = writeBitmap(FIF_TIFF, FBitmap, flags, FileName); break; // the float data as it is
        case 3: ok = writeAndRelease(FIF_TIFF, ConvertTo16BitGrey(), flags, FileName); break;
        case 4: ok = writeAndRelease(FIF_TIFF, ConvertTo32BitGrey(), flags, FileName); break;
        default: ok = false; break;
        }
    } catch (...) {
        ok = false;
    }
    if (!ok)
        LogError(saveFailure(FileName), false);
    return ok;
}

bool TFImage::SavePNGImage(const QString &FileName, int CompressionIndex, int BitDepth)
{
    static const int kFlags[] = {PNG_DEFAULT, PNG_Z_BEST_SPEED, PNG_Z_BEST_COMPRESSION, PNG_Z_NO_COMPRESSION};
    bool ok = false;
    try {
        const int flags = CompressionIndex >= 0 && CompressionIndex <= 3 ? kFlags[CompressionIndex] : PNG_DEFAULT;
        ok = writeAndRelease(FIF_PNG, BitDepth == 1 ? ConvertTo48Bit() : ConvertTo24Bit(), flags, FileName);
    } catch (...) {
        ok = false;
    }
    if (!ok)
        LogError(saveFailure(FileName), false);
    return ok;
}

bool TFImage::SaveImage(FREE_IMAGE_FORMAT FileType, const QString &FileName)
{
    bool ok = false;
    try {
        if (FileType == FIF_HDR || FileType == FIF_EXR)
            ok = writeBitmap(FileType, FBitmap, 0, FileName); // keeps values above 1
        else
            ok = writeAndRelease(FileType, ConvertTo24Bit(), 0, FileName);
    } catch (...) {
        ok = false;
    }
    if (!ok)
        LogError(saveFailure(FileName), false);
    return ok;
}
