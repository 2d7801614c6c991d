#pragma once
// The 24-bit bitmap of the program: rows top-down, bytes blue, green, red, each
// row padded to a multiple of 4 bytes, exactly like a bottom-up-free DIB.
//
// Why not QImage: a QImage detaches on bits() whenever a shallow copy exists,
// so a worker writing through one would write into a private copy that nobody
// paints. This buffer never detaches; it is shared through
// std::shared_ptr<Bitmap24>, and a rebuild makes a new one instead of freeing
// the buffer a worker may still hold. Painting and worker row writes take the
// lock, so they never race.
#include <QImage>
#include <cstdint>
#include <memory>
#include <mutex>

namespace oi {

class Bitmap24
{
public:
    Bitmap24() = default;
    Bitmap24(const Bitmap24 &) = delete;
    Bitmap24 &operator=(const Bitmap24 &) = delete;
    ~Bitmap24();

    // Creates a bitmap of w x h (zero-filled); null when the size is not
    // positive, too large, or memory runs out.
    static std::shared_ptr<Bitmap24> create(int w, int h);
    // A deep copy of a QImage of any format (converted to 24-bit).
    static std::shared_ptr<Bitmap24> fromImage(const QImage &img);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_stride; }
    bool isEmpty() const { return m_data == nullptr; }

    uint8_t *scanLine(int y) { return m_data + static_cast<size_t>(y) * m_stride; }
    const uint8_t *scanLine(int y) const { return m_data + static_cast<size_t>(y) * m_stride; }
    uint8_t *bits() { return m_data; }
    const uint8_t *bits() const { return m_data; }

    // Pixel access in blue, green, red order; no bounds check.
    void setPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b)
    {
        uint8_t *p = scanLine(y) + 3 * x;
        p[0] = b; p[1] = g; p[2] = r;
    }
    QRgb pixel(int x, int y) const
    {
        const uint8_t *p = scanLine(y) + 3 * x;
        return qRgb(p[2], p[1], p[0]);
    }

    void fill(uint8_t r, uint8_t g, uint8_t b);

    // A non-owning view for painting; valid only while this bitmap lives and
    // should be used under lock().
    QImage view() const;
    // A deep copy as a QImage (RGB888), for the clipboard, saving or tests.
    QImage toImage() const;
    // A deep copy of this bitmap.
    std::shared_ptr<Bitmap24> clone() const;
    // A deep copy of the rectangle [x, x+w) x [y, y+h), clipped to the bitmap;
    // null when nothing is left.
    std::shared_ptr<Bitmap24> copyRect(int x, int y, int w, int h) const;

    std::mutex &mutex() const { return m_mutex; }
    std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(m_mutex); }

private:
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    uint8_t *m_data = nullptr;
    mutable std::mutex m_mutex;
};

using Bitmap24Ptr = std::shared_ptr<Bitmap24>;

} // namespace oi
