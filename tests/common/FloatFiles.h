#pragma once
// Float image files made in code, for the tests of what opening does with
// the values a float file may hold (NaN, infinities, values outside 0..1):
// a 32-bit float FITS (grey, the red value of each pixel) and a float RGB
// TIFF, both from a function of (x, y) with y counted from the top.
#include "common/FitsWriter.h"
#include "core/PixelTypes.h"

#include <FreeImage.h>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace oitest {

using PixelAt = std::function<TRGB96Pixel(int x, int y)>;

enum class FloatFile { Fits, Tiff };

inline const char *FloatFileName(FloatFile Kind) { return Kind == FloatFile::Fits ? "float FITS" : "float TIFF"; }

inline bool writeFloatFits(const QString &path, int w, int h, const PixelAt &pixel)
{
    // The first row of the file is the bottom row of the image.
    std::vector<float> data;
    data.reserve(size_t(w) * size_t(h));
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            data.push_back(pixel(x, h - 1 - r).Red);
    return FitsWriter().primary(-32, w, h).end().floatData(data).write(path);
}

inline bool writeFloatTiff(const QString &path, int w, int h, const PixelAt &pixel)
{
    FIBITMAP *bmp = FreeImage_AllocateT(FIT_RGBF, w, h);
    if (!bmp)
        return false;
    for (int y = 0; y < h; ++y) {
        FIRGBF *row = reinterpret_cast<FIRGBF *>(FreeImage_GetScanLine(bmp, h - 1 - y));
        for (int x = 0; x < w; ++x) {
            const TRGB96Pixel p = pixel(x, y);
            row[x] = FIRGBF{p.Red, p.Green, p.Blue};
        }
    }
    const bool ok = FreeImage_Save(FIF_TIFF, bmp, QFile::encodeName(path).constData(), TIFF_NONE);
    FreeImage_Unload(bmp);
    return ok;
}

inline bool writeFloatFile(FloatFile Kind, const QString &path, int w, int h, const PixelAt &pixel)
{
    return Kind == FloatFile::Fits ? writeFloatFits(path, w, h, pixel) : writeFloatTiff(path, w, h, pixel);
}

// What a user would have typed in by hand for a value that is not a number:
// NaN and -Inf as black (0), +Inf as white (1); other values as they are.
inline float byHand(float v)
{
    if (std::isnan(v))
        return 0.0f;
    if (std::isinf(v))
        return v > 0 ? 1.0f : 0.0f;
    return v;
}

inline PixelAt byHand(const PixelAt &pixel)
{
    return [pixel](int x, int y) {
        const TRGB96Pixel p = pixel(x, y);
        return TRGB96Pixel{byHand(p.Red), byHand(p.Green), byHand(p.Blue)};
    };
}

} // namespace oitest
