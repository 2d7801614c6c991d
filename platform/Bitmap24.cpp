/*
 * Builds the 24-bit pixel buffer and moves pixels between it and QImage. Every copy gets its
 * storage from create(), so a failed allocation comes back as null, which callers must check. None
 * of these methods takes the mutex, so a caller sharing the bitmap between threads has to hold
 * lock() around them.
 */
#include "platform/Bitmap24.h"
#include "platform/ZeroAlloc.h"
#include <algorithm>
#include <cstring>

namespace oi {

Bitmap24::~Bitmap24() { freeZeroed(m_data, static_cast<size_t>(m_stride) * m_height); }

std::shared_ptr<Bitmap24> Bitmap24::create(int w, int h)
{
    if (w <= 0 || h <= 0)
        return nullptr;
    // Rounds the row up to a multiple of 4 in 64 bits: w = 5 needs 15 bytes, and (15 + 3) / 4 * 4
    // gives 16.
    const int64_t stride = ((static_cast<int64_t>(w) * 3 + 3) / 4) * 4;
    size_t bytes = 0;
    if (!checkedSize(stride, h, 1, &bytes) || stride > INT32_MAX)
        return nullptr;
    auto *raw = static_cast<uint8_t *>(allocZeroed(bytes));
    if (!raw)
        return nullptr;
    std::shared_ptr<Bitmap24> bmp(new Bitmap24);
    bmp->m_width = w;
    bmp->m_height = h;
    bmp->m_stride = static_cast<int>(stride);
    bmp->m_data = raw;
    return bmp;
}

std::shared_ptr<Bitmap24> Bitmap24::fromImage(const QImage &img)
{
    if (img.isNull())
        return nullptr;
    QImage src = img.convertToFormat(QImage::Format_BGR888);
    auto bmp = create(src.width(), src.height());
    if (!bmp)
        return nullptr;
    // Copied row by row because the two strides may differ; the padding keeps its zeros from
    // create().
    const size_t rowBytes = static_cast<size_t>(src.width()) * 3;
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(bmp->scanLine(y), src.constScanLine(y), rowBytes);
    return bmp;
}

void Bitmap24::fill(uint8_t r, uint8_t g, uint8_t b)
{
    for (int y = 0; y < m_height; ++y) {
        uint8_t *p = scanLine(y);
        for (int x = 0; x < m_width; ++x, p += 3) {
            p[0] = b; p[1] = g; p[2] = r;
        }
    }
}

QImage Bitmap24::view() const
{
    if (!m_data)
        return QImage();
    return QImage(m_data, m_width, m_height, m_stride, QImage::Format_BGR888);
}

QImage Bitmap24::toImage() const
{
    if (!m_data)
        return QImage();
    // The change of format forces new storage; asking for BGR888 here would return an image still
    // pointing at this buffer.
    return view().convertToFormat(QImage::Format_RGB888);
}

std::shared_ptr<Bitmap24> Bitmap24::clone() const
{
    auto copy = create(m_width, m_height);
    if (copy)
        std::memcpy(copy->m_data, m_data, static_cast<size_t>(m_stride) * m_height);
    return copy;
}

std::shared_ptr<Bitmap24> Bitmap24::copyRect(int x, int y, int w, int h) const
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The sum is made in 64 bits so a huge w cannot overflow. With x = -5, w = 20 and a width of
    // 100, x0 is 0 and x1 is 15, leaving 15 columns.
    const int x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + w, m_width));
    const int y1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(y) + h, m_height));
    if (x1 <= x0 || y1 <= y0)
        return nullptr;
    auto out = create(x1 - x0, y1 - y0);
    if (!out)
        return nullptr;
    for (int row = y0; row < y1; ++row)
        std::memcpy(out->scanLine(row - y0), scanLine(row) + 3 * x0, static_cast<size_t>(x1 - x0) * 3);
    return out;
}

} // namespace oi
