#include "core/DecoderGuards.h"
#include <QFile>

namespace oi {

namespace {

// A Photoshop file is complete when every section it declares, and the
// merged image data at the end, lie inside the file.
bool photoshopFileComplete(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    qint64 pos = 0;
    auto read = [&](int bytes, quint64 &value) {
        char buf[8];
        if (pos + bytes > size || f.read(buf, bytes) != bytes)
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | quint8(buf[i]);
        pos += bytes;
        return true;
    };
    auto skip = [&](quint64 bytes) {
        if (bytes > quint64(size - pos))
            return false;
        pos += qint64(bytes);
        return f.seek(pos);
    };
    quint64 signature = 0, version = 0, reserved = 0, channels = 0, height = 0, width = 0, depth = 0, mode = 0;
    if (!read(4, signature) || signature != 0x38425053 /* "8BPS" */ || !read(2, version) || (version != 1 && version != 2)
        || !read(4, reserved) || !read(2, reserved) || !read(2, channels) || !read(4, height) || !read(4, width)
        || !read(2, depth) || !read(2, mode))
        return false;
    if (channels < 1 || channels > 56 || height < 1 || width < 1 || (depth != 1 && depth != 8 && depth != 16 && depth != 32))
        return false;
    const bool big = version == 2; // the large-document variant has wider lengths
    quint64 length = 0;
    // Colour mode data, image resources, layer and mask information.
    if (!read(4, length) || !skip(length) || !read(4, length) || !skip(length) || !read(big ? 8 : 4, length)
        || !skip(length))
        return false;
    quint64 compression = 0;
    if (!read(2, compression))
        return false;
    const quint64 rows = channels * height;
    const quint64 rowBytes = (width * depth + 7) / 8;
    if (compression == 0)
        return rows * rowBytes <= quint64(size - pos); // sides below 2^32: no overflow in 64 bits
    if (compression != 1)
        return true; // the reader judges the zip variants itself
    // Run-length rows: a table of byte counts, then the rows.
    const int countBytes = big ? 4 : 2;
    if (rows * quint64(countBytes) > quint64(size - pos))
        return false;
    const QByteArray table = f.read(qint64(rows) * countBytes);
    if (table.size() != qint64(rows) * countBytes)
        return false;
    pos += table.size();
    quint64 total = 0;
    for (qint64 i = 0; i < table.size(); i += countBytes) {
        quint64 n = 0;
        for (int k = 0; k < countBytes; ++k)
            n = (n << 8) | quint8(table[i + k]);
        total += n;
    }
    return total <= quint64(size - pos);
}

// An OpenEXR header is a list of attributes (name, type name, byte count,
// value) ended by an empty name; a multi-part file holds several headers
// ended by an empty one. Complete when every header ends inside the file.
bool exrHeaderComplete(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Headers are small; a header that runs past this is no header we take.
    const QByteArray b = f.read(qint64(16) << 20);
    qint64 pos = 8;
    if (b.size() < pos || quint8(b[0]) != 0x76 || quint8(b[1]) != 0x2f || quint8(b[2]) != 0x31 || quint8(b[3]) != 0x01)
        return false;
    const bool multiPart = (quint8(b[5]) & 0x10) != 0; // version field bit 12
    auto text = [&](QByteArray &out) {
        const qint64 end = b.indexOf('\0', pos);
        if (end < 0 || end - pos > 255)
            return false;
        out = b.mid(pos, end - pos);
        pos = end + 1;
        return true;
    };
    for (;;) {
        QByteArray name, type;
        int attributes = 0;
        for (;;) {
            if (!text(name))
                return false;
            if (name.isEmpty())
                break;
            if (!text(type) || pos + 4 > b.size())
                return false;
            const quint32 size = quint32(quint8(b[pos])) | quint32(quint8(b[pos + 1])) << 8
                                 | quint32(quint8(b[pos + 2])) << 16 | quint32(quint8(b[pos + 3])) << 24;
            pos += 4;
            if (size > quint32(b.size() - pos))
                return false;
            pos += size;
            ++attributes;
        }
        if (!multiPart || attributes == 0)
            return attributes > 0 || multiPart;
    }
}

} // namespace

bool safeToDecode(FREE_IMAGE_FORMAT fif, const QString &fileName)
{
    switch (fif) {
    case FIF_PSD: return photoshopFileComplete(fileName);
    case FIF_EXR: return exrHeaderComplete(fileName);
    default: return true;
    }
}

} // namespace oi
