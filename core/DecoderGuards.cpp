#include "core/DecoderGuards.h"
#include "core/EXRReader.h"
#include <QFile>
#include <algorithm>
#include <cstring>

namespace oi {

namespace {

// Big-endian reads over a byte range that refuse to run past its end.
class Cursor
{
public:
    Cursor(const uint8_t *data, int64_t size) : m_data(data), m_size(size) {}
    bool read(int bytes, uint64_t &value)
    {
        if (bytes > m_size - m_pos)
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | m_data[m_pos + i];
        m_pos += bytes;
        return true;
    }
    bool skip(uint64_t bytes)
    {
        if (bytes > uint64_t(m_size - m_pos))
            return false;
        m_pos += int64_t(bytes);
        return true;
    }
    int64_t pos() const { return m_pos; }
    int64_t left() const { return m_size - m_pos; }
    const uint8_t *here() const { return m_data + m_pos; }

private:
    const uint8_t *m_data;
    int64_t m_size;
    int64_t m_pos = 0;
};

enum PhotoshopMode { Bitmap = 0, Grayscale = 1, Indexed = 2, RGB = 3, CMYK = 4, Multichannel = 7, Duotone = 8, Lab = 9 };

// Image resources the reader consumes with a fixed number of bytes whatever
// size the block declares; a block of another size would put the reader
// out of step with the file.
int fixedResourceSize(uint64_t id)
{
    switch (id) {
    case 1000: return 10; // resolution, old form
    case 1005: return 16; // resolution
    case 1007: return 14; // display information
    case 1034: return 2;  // copyright flag
    case 1037: return 4;  // global angle
    case 1046: return 2;  // colour count
    case 1047: return 2;  // transparent index
    default: return -1;
    }
}

// Resources whose readers (a JPEG or raw thumbnail, Exif and IPTC records)
// cannot be proven safe and whose content the program never uses: the
// reader is shown another resource number for them and skips them.
bool hiddenResource(uint64_t id)
{
    return id == 1028 || id == 1033 || id == 1036 || id == 1058 || id == 1059;
}

// The image-resource section, walked the way the reader walks it: every
// block a complete "8BIM" block and the blocks exactly filling the section.
bool resourcesWellFormed(Cursor &c, uint64_t length, std::vector<int64_t> *hiddenIds)
{
    if (length > uint64_t(c.left()) || length > 0x7fffffffu)
        return false;
    const int64_t end = c.pos() + int64_t(length);
    while (c.pos() < end) {
        uint64_t type = 0, id = 0, nameLength = 0, size = 0;
        if (!c.read(4, type) || type != 0x3842494D /* "8BIM" */)
            return false;
        const int64_t idAt = c.pos();
        if (!c.read(2, id) || !c.read(1, nameLength) || !c.skip(nameLength + (nameLength % 2 == 0 ? 1 : 0))
            || !c.read(4, size))
            return false;
        size += size % 2; // blocks are padded to an even length
        if (size > uint64_t(end - c.pos()))
            return false;
        const int fixed = fixedResourceSize(id);
        if (fixed >= 0 && size != 0 && size != uint64_t(fixed))
            return false;
        if (hiddenResource(id) && hiddenIds)
            hiddenIds->push_back(idAt);
        c.skip(size);
    }
    return c.pos() == end;
}

} // namespace

void hideResourceNumbers(const std::vector<int64_t> &hiddenIds, int64_t from, uint8_t *bytes, int64_t count,
                         size_t *cursor)
{
    // The offsets are sorted: only those whose two bytes meet this range are
    // visited, so a file of many hidden blocks still reads in linear time.
    // The first one that may (at or after from - 1) is searched for from the
    // cursor when the range starts past it (reads mostly go forward a little
    // at a time), by galloping then halving; else over all of them.
    const int64_t key = from - 1;
    const size_t n = hiddenIds.size();
    size_t lo = 0, hi = n;
    if (cursor && *cursor <= n && (*cursor == 0 || hiddenIds[*cursor - 1] < key)) {
        lo = hi = *cursor;
        for (size_t step = 1; hi < n && hiddenIds[hi] < key; step *= 2) {
            lo = hi + 1;
            hi = std::min(n, hi + step);
        }
    }
    size_t i = size_t(std::lower_bound(hiddenIds.begin() + lo, hiddenIds.begin() + hi, key) - hiddenIds.begin());
    if (cursor)
        *cursor = i;
    for (; i < n && hiddenIds[i] < from + count; ++i)
        for (int k = 0; k < 2; ++k)
            if (hiddenIds[i] + k >= from && hiddenIds[i] + k < from + count)
                bytes[hiddenIds[i] + k - from] = k == 0 ? 0x7f : 0xff; // no resource has it
}

bool psdRowDecodesExactly(const uint8_t *row, int64_t count, int64_t rowBytes)
{
    int64_t p = 0, out = 0;
    while (p < count) {
        const int header = row[p++];
        if (header == 128)
            continue; // no-op packet
        if (header < 128) {
            const int64_t n = header + 1; // literal bytes follow
            if (n > count - p || n > rowBytes - out)
                return false;
            p += n;
            out += n;
        } else {
            const int64_t n = 257 - header; // one byte repeated
            if (p >= count || n > rowBytes - out)
                return false;
            ++p;
            out += n;
        }
    }
    return out == rowBytes;
}

bool photoshopDataSafe(const uint8_t *data, int64_t size, std::vector<int64_t> *hiddenIds)
{
    Cursor c(data, size);
    uint64_t signature = 0, version = 0, reserved = 0, channels = 0, height = 0, width = 0, depth = 0, mode = 0;
    if (!c.read(4, signature) || signature != 0x38425053 /* "8BPS" */ || !c.read(2, version)
        || (version != 1 && version != 2) || !c.read(4, reserved) || !c.read(2, reserved) || !c.read(2, channels)
        || !c.read(4, height) || !c.read(4, width) || !c.read(2, depth) || !c.read(2, mode))
        return false;
    const bool big = version == 2; // the large-document variant has wider lengths
    const uint64_t maxSide = big ? 300000 : 30000;
    if (channels < 1 || channels > 56 || height < 1 || width < 1 || height > maxSide || width > maxSide)
        return false;
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32)
        return false;
    // The channels the reader fills; a mode it does not know it refuses.
    uint64_t filled = 0;
    const uint64_t readerMode = mode == Multichannel && channels < 3 ? uint64_t(Grayscale) : mode;
    switch (readerMode) {
    case Bitmap:
    case Grayscale:
    case Indexed:
    case Duotone: filled = 1; break;
    case RGB:
    case CMYK:
    case Lab: filled = std::min<uint64_t>(channels, 4); break;
    case Multichannel: filled = 4; break;
    default: return false;
    }
    if (filled == 2 || (readerMode != Multichannel && filled > channels) || (depth == 1 && filled != 1))
        return false;

    // Colour mode data, image resources, layer and mask information.
    uint64_t length = 0;
    if (!c.read(4, length) || length > 0x7fffffffu || !c.skip(length) || !c.read(4, length)
        || !resourcesWellFormed(c, length, hiddenIds) || !c.read(big ? 8 : 4, length) || !c.skip(length))
        return false;

    uint64_t compression = 0;
    if (!c.read(2, compression))
        return false;
    const uint64_t rows = channels * height;
    const uint64_t rowBytes = depth == 1 ? (width + 7) / 8 : width * (depth / 8);
    if (compression == 0)
        return rows * rowBytes <= uint64_t(c.left()); // below 2^43: no overflow in 64 bits
    // The zip variants are not read (and not proven sound): refused.
    if (compression != 1 || depth > 16)
        return false;
    // Run-length rows: a table of byte counts, then the rows, each of which
    // must decode to exactly one row.
    const int countBytes = big ? 4 : 2;
    if (rows * uint64_t(countBytes) > uint64_t(c.left()))
        return false;
    Cursor table(c.here(), int64_t(rows) * countBytes);
    c.skip(rows * countBytes);
    for (uint64_t r = 0; r < rows; ++r) {
        uint64_t count = 0;
        table.read(countBytes, count);
        if (count > uint64_t(c.left()) || !psdRowDecodesExactly(c.here(), int64_t(count), int64_t(rowBytes)))
            return false;
        c.skip(count);
    }
    return true;
}

namespace {

uint32_t littleEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// OpenEXR reads most attribute values with a fixed size, whatever byte count
// the header gives: the count must be that size, or OpenEXR and the file go
// out of step. -1: the value's own structure says how long it is.
int64_t fixedEXRValueSize(const QByteArray &type)
{
    static const std::pair<const char *, int> sizes[] = {
        {"box2i", 16},   {"box2f", 16},         {"chromaticities", 32}, {"compression", 1}, {"double", 8},
        {"envmap", 1},   {"float", 4},          {"int", 4},             {"keycode", 28},    {"lineOrder", 1},
        {"m33f", 36},    {"m33d", 72},          {"m44f", 64},           {"m44d", 128},      {"rational", 8},
        {"tiledesc", 9}, {"timecode", 8},       {"v2i", 8},             {"v2f", 8},         {"v2d", 16},
        {"v3i", 12},     {"v3f", 12},           {"v3d", 24},            {"deepImageState", 1},
    };
    for (const auto &[name, bytes] : sizes)
        if (type == name)
            return bytes;
    return -1;
}

// A value of the given type and byte count is read by OpenEXR exactly over
// those bytes, taking no more memory than they hold.
bool exrValueWellFormed(const QByteArray &type, const uint8_t *v, int64_t bytes)
{
    const int64_t fixed = fixedEXRValueSize(type);
    if (fixed >= 0)
        return bytes == fixed;
    if (type == "chlist") {
        // Channels (name, then 16 bytes) ended by an empty name.
        int64_t p = 0;
        for (;;) {
            const void *end = std::memchr(v + p, 0, size_t(bytes - p));
            if (!end)
                return false;
            const int64_t length = static_cast<const uint8_t *>(end) - (v + p);
            p += length + 1;
            if (length == 0)
                return p == bytes;
            if (length > 255 || bytes - p < 16)
                return false;
            p += 16;
        }
    }
    if (type == "stringvector") {
        for (int64_t p = 0; p < bytes;) {
            if (bytes - p < 4)
                return false;
            const uint32_t length = littleEndian32(v + p);
            p += 4;
            if (length > uint64_t(bytes - p))
                return false;
            p += length;
        }
        return true;
    }
    if (type == "floatvector")
        return bytes % 4 == 0;
    if (type == "preview") // width, height, then four bytes a pixel
        return bytes >= 8 && (bytes - 8) % 4 == 0
               && uint64_t(littleEndian32(v)) * littleEndian32(v + 4) == uint64_t(bytes - 8) / 4;
    // A compressed manifest declares its own unpacked size: not taken.
    if (type == "idmanifest")
        return false;
    return true; // strings and types OpenEXR does not know: read as the count says
}

} // namespace

// An OpenEXR header is a list of attributes (name, type name, byte count,
// value) ended by an empty name; a multi-part file holds several headers
// ended by an empty one. Complete when every header ends inside the file,
// read as OpenEXR reads it: names of at most 31 bytes unless the file says it
// has long ones, and each value exactly as long as its byte count, so that
// OpenEXR, which takes a value's memory as its count says before reading it,
// never takes more than the file holds and never reads out of step.
bool exrHeaderComplete(const uint8_t *data, int64_t size)
{
    // Headers are small; a header that runs past this is no header we take.
    const int64_t n = std::min<int64_t>(size, int64_t(16) << 20);
    int64_t pos = 8;
    if (n < pos || data[0] != 0x76 || data[1] != 0x2f || data[2] != 0x31 || data[3] != 0x01)
        return false;
    const bool multiPart = (data[5] & 0x10) != 0; // version field bit 12
    const int64_t longestName = (data[5] & 0x04) != 0 ? 255 : 31; // bit 10: long names
    auto text = [&](int64_t &length) {
        const void *end = std::memchr(data + pos, 0, size_t(n - pos));
        if (!end)
            return false;
        length = static_cast<const uint8_t *>(end) - (data + pos);
        if (length > longestName)
            return false;
        pos += length + 1;
        return true;
    };
    for (;;) {
        int64_t name = 0, type = 0;
        int attributes = 0;
        for (;;) {
            if (!text(name))
                return false;
            if (name == 0)
                break;
            const int64_t typeAt = pos;
            if (!text(type) || pos + 4 > n)
                return false;
            const uint32_t bytes = littleEndian32(data + pos);
            pos += 4;
            if (bytes > uint64_t(n - pos)
                || !exrValueWellFormed(QByteArray::fromRawData(reinterpret_cast<const char *>(data + typeAt), int(type)),
                                       data + pos, bytes))
                return false;
            pos += bytes;
            ++attributes;
        }
        if (!multiPart || attributes == 0)
            return attributes > 0 || multiPart;
    }
}

namespace {

// A read-only stream over bytes in memory for the image library, that shows
// the reader another number in place of each hidden resource's.
struct MemoryStream {
    const uint8_t *data;
    int64_t size;
    int64_t pos;
    const std::vector<int64_t> *hidden;
    size_t nextHidden = 0; // where the last read's search for hidden offsets ended
};

unsigned DLL_CALLCONV streamRead(void *buffer, unsigned size, unsigned count, fi_handle handle)
{
    auto *s = static_cast<MemoryStream *>(handle);
    if (size == 0 || s->pos < 0 || s->pos >= s->size)
        return 0;
    const int64_t items = std::min<int64_t>(count, (s->size - s->pos) / size);
    const int64_t bytes = items * size;
    std::memcpy(buffer, s->data + s->pos, size_t(bytes));
    hideResourceNumbers(*s->hidden, s->pos, static_cast<uint8_t *>(buffer), bytes, &s->nextHidden);
    s->pos += bytes;
    return unsigned(items);
}

unsigned DLL_CALLCONV streamWrite(void *, unsigned, unsigned, fi_handle) { return 0; }

int DLL_CALLCONV streamSeek(fi_handle handle, long offset, int origin)
{
    auto *s = static_cast<MemoryStream *>(handle);
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? s->pos : s->size;
    const int64_t to = base + offset;
    if (to < 0)
        return -1;
    s->pos = to;
    return 0;
}

long DLL_CALLCONV streamTell(fi_handle handle) { return long(static_cast<MemoryStream *>(handle)->pos); }

} // namespace

FIBITMAP *loadGuarded(FREE_IMAGE_FORMAT fif, const uint8_t *data, int64_t size, int flags)
{
    if (!data || size <= 0)
        return nullptr;
    if (fif == FIF_EXR) {
        if (!exrHeaderComplete(data, size))
            return nullptr;
        return loadEXR(data, size, flags);
    }
    // The guard proves the very bytes the reader then reads.
    std::vector<int64_t> hidden;
    if (fif == FIF_PSD && !photoshopDataSafe(data, size, &hidden))
        return nullptr;
    FreeImageIO io{streamRead, streamWrite, streamSeek, streamTell};
    MemoryStream stream{data, size, 0, &hidden};
    return FreeImage_LoadFromHandle(fif, &io, &stream, flags);
}

FIBITMAP *loadGuarded(FREE_IMAGE_FORMAT fif, const QString &fileName, int flags)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    return loadGuarded(fif, reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size(), flags);
}

} // namespace oi
