#include "core/EXRReader.h"
#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/Iex.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

// Exported by the image library (its readers make header-only bitmaps with
// it) but left out of its public header.
extern "C" FIBITMAP *DLL_CALLCONV FreeImage_AllocateHeaderT(BOOL header_only, FREE_IMAGE_TYPE type, int width,
                                                            int height, int bpp, unsigned red_mask,
                                                            unsigned green_mask, unsigned blue_mask);

namespace oi {

namespace {

// OpenEXR sizes its tables of chunk offsets from the header before a pixel
// is read: a header declaring more rows than any image of ours could hold
// would have it allocate gigabytes. Headers beyond these sides are refused by
// OpenEXR itself (a side of 262144 still takes any panorama we can hold).
void limitHeaderSizes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::Header::setMaxImageSize(1 << 18, 1 << 18);
        Imf::Header::setMaxTileSize(8192, 8192);
    });
}

struct Layout {
    FREE_IMAGE_TYPE type = FIT_UNKNOWN;
    int components = 0;
    bool lumaChroma = false; // Y, RY, BY: converted by the RGBA interface
    std::string grey;        // the channel a one-component image is read from
};

// The colour model the image library makes of the file's channels.
bool layoutOf(const Imf::ChannelList &channels, Layout &l)
{
    int count = 0;
    bool mixed = false;
    Imf::PixelType first = Imf::HALF;
    for (auto i = channels.begin(); i != channels.end(); ++i) {
        if (count++ == 0) {
            first = i.channel().type;
            l.grey = i.name();
        } else if (i.channel().type != first) {
            mixed = true;
        }
    }
    const bool rgb = channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B");
    const bool alpha = channels.findChannel("A") != nullptr;
    // Mixed types are taken only beside full colour channels (RGB(A) + Z).
    if (mixed && !((count > 4 && rgb && alpha) || (count == 4 && rgb)))
        return false;
    if (first == Imf::UINT)
        return false;
    if (count == 1 || count == 2) {
        l.type = FIT_FLOAT;
        l.components = 1;
        if (channels.findChannel("Y"))
            l.grey = "Y";
    } else if (count == 3 && rgb) {
        l.type = FIT_RGBF;
        l.components = 3;
    } else if (count == 3 && channels.findChannel("Y") && channels.findChannel("RY") && channels.findChannel("BY")) {
        l.type = FIT_RGBF;
        l.components = 3;
        l.lumaChroma = true;
    } else if (count >= 4 && rgb) {
        l.type = alpha ? FIT_RGBAF : FIT_RGBF;
        l.components = alpha ? 4 : 3;
    }
    return l.type != FIT_UNKNOWN;
}

// The file's bytes as OpenEXR's stream: a read past the end throws, so a
// damaged file is refused instead of read for ever.
class MemoryStream : public Imf::IStream
{
public:
    MemoryStream(const uint8_t *data, int64_t size) : Imf::IStream("memory"), m_data(data), m_size(size) {}
    bool read(char c[], int n) override
    {
        if (n < 0 || m_pos > uint64_t(m_size) || uint64_t(n) > uint64_t(m_size) - m_pos)
            throw Iex::InputExc("Unexpected end of file.");
        std::memcpy(c, m_data + m_pos, size_t(n));
        m_pos += uint64_t(n);
        return m_pos < uint64_t(m_size);
    }
    uint64_t tellg() override { return m_pos; }
    void seekg(uint64_t pos) override { m_pos = pos; }

private:
    const uint8_t *m_data;
    int64_t m_size;
    uint64_t m_pos = 0;
};

FIBITMAP *read(const uint8_t *data, int64_t size, int flags)
{
    limitHeaderSizes();
    MemoryStream stream(data, size);
    Imf::InputFile file(stream);
    const Imath::Box2i window = file.header().dataWindow();
    const int64_t width = int64_t(window.max.x) - window.min.x + 1;
    const int64_t height = int64_t(window.max.y) - window.min.y + 1;
    if (width < 1 || height < 1 || width > 0x7fffffff || height > 0x7fffffff)
        return nullptr;
    Layout layout;
    if (!layoutOf(file.header().channels(), layout))
        return nullptr;
    const bool headerOnly = (flags & FIF_LOAD_NOPIXELS) == FIF_LOAD_NOPIXELS;
    FIBITMAP *dib = FreeImage_AllocateHeaderT(headerOnly, layout.type, int(width), int(height), 8, 0, 0, 0);
    if (!dib || headerOnly)
        return dib;
    struct Guard {
        FIBITMAP *dib;
        ~Guard()
        {
            if (dib)
                FreeImage_Unload(dib);
        }
    } guard{dib};

    uint8_t *bits = FreeImage_GetBits(dib);
    const size_t pitch = FreeImage_GetPitch(dib);
    const size_t pixelBytes = sizeof(float) * size_t(layout.components);
    if (layout.lumaChroma) {
        // Luminance and chroma come back as RGB through the RGBA interface;
        // read in bands of rows to keep its buffer small.
        MemoryStream again(data, size);
        Imf::RgbaInputFile rgba(again);
        const int band = 16;
        Imf::Array2D<Imf::Rgba> rows(band, width);
        for (int64_t y0 = window.min.y; y0 <= window.max.y; y0 += band) {
            const int64_t y1 = std::min<int64_t>(y0 + band - 1, window.max.y);
            rgba.setFrameBuffer(&rows[0][0] - window.min.x - y0 * width, 1, size_t(width));
            rgba.readPixels(int(y0), int(y1));
            for (int64_t y = y0; y <= y1; ++y) {
                auto *out = reinterpret_cast<FIRGBF *>(bits + pitch * size_t(y - window.min.y));
                const Imf::Rgba *in = rows[y - y0];
                for (int64_t x = 0; x < width; ++x)
                    out[x] = FIRGBF{float(in[x].r), float(in[x].g), float(in[x].b)};
            }
        }
    } else {
        Imf::FrameBuffer frame;
        static const char *const names[4] = {"R", "G", "B", "A"};
        for (int c = 0; c < layout.components; ++c)
            frame.insert(layout.components == 1 ? layout.grey.c_str() : names[c],
                         Imf::Slice::Make(Imf::FLOAT, bits + c * sizeof(float), window, pixelBytes, pitch));
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
    }
    // The file's rows run top-down, the bitmap's bottom-up.
    FreeImage_FlipVertical(dib);
    guard.dib = nullptr;
    return dib;
}

} // namespace

FIBITMAP *loadEXR(const QString &fileName, int flags)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    return loadEXR(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size(), flags);
}

FIBITMAP *loadEXR(const uint8_t *data, int64_t size, int flags)
{
    try {
        return read(data, size, flags);
    } catch (...) {
        return nullptr; // damaged or unreadable: OpenEXR says so by throwing
    }
}

} // namespace oi
