#include "core/Thumbnail.h"
#include "platform/Rounding.h"
#include <algorithm>

namespace {
constexpr int kMaxThumbnailWidth = 240;
}

oi::Bitmap24Ptr CreateThumbnail(const oi::Bitmap24Ptr &Source, int Width, int Height, const QColor &Color)
{
    try {
        const uint8_t r = static_cast<uint8_t>(Color.red()), g = static_cast<uint8_t>(Color.green()),
                      b = static_cast<uint8_t>(Color.blue());
        if (!Source || Source->isEmpty() || Source->width() <= 0 || Source->height() <= 0) {
            auto blank = oi::Bitmap24::create(Width, Height);
            if (blank)
                blank->fill(r, g, b);
            return blank;
        }
        if (Height <= 0)
            return nullptr;

        const double ratio = static_cast<double>(Source->width()) / Source->height();
        int64_t w = oi::roundHalfEven(Height * ratio);
        int64_t h = Height;
        if (w > kMaxThumbnailWidth) {
            h = oi::roundHalfEven(Height * (static_cast<double>(kMaxThumbnailWidth) / w));
            w = kMaxThumbnailWidth;
        }
        // A very tall or very wide source would round a side to nothing.
        w = std::max<int64_t>(w, 1);
        h = std::max<int64_t>(h, 1);
        auto thumb = oi::Bitmap24::create(static_cast<int>(w), static_cast<int>(h));
        if (!thumb)
            return nullptr;

        // The background covers (0, 0)-(Width, Height) clipped to the bitmap.
        const int fillW = std::clamp(Width, 0, thumb->width()), fillH = std::clamp(Height, 0, thumb->height());
        for (int y = 0; y < fillH; ++y)
            for (int x = 0; x < fillW; ++x)
                thumb->setPixel(x, y, r, g, b);

        // Nearest-pixel stretch of the whole source onto (0, 0)-(w, h). The
        // source may be a display bitmap a worker draws into.
        auto lock = Source->lock();
        const int sw = Source->width(), sh = Source->height();
        for (int y = 0; y < thumb->height(); ++y) {
            const int sy = static_cast<int>(std::min<int64_t>((2 * int64_t(y) + 1) * sh / (2 * h), sh - 1));
            const uint8_t *srow = Source->scanLine(sy);
            uint8_t *drow = thumb->scanLine(y);
            for (int x = 0; x < thumb->width(); ++x) {
                const int sx = static_cast<int>(std::min<int64_t>((2 * int64_t(x) + 1) * sw / (2 * w), sw - 1));
                std::copy_n(srow + 3 * sx, 3, drow + 3 * x);
            }
        }
        return thumb;
    } catch (...) {
        return nullptr;
    }
}
