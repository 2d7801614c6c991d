#pragma once
// Photoshop files made byte by byte, for the reader's guard: any channel
// count, depth and size, raw or run-length rows, extra image resources.
#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

namespace oitest {

struct PhotoshopFile {
    int channels = 3, depth = 8, width = 4, height = 3, mode = 3 /* RGB */, version = 1;
    int compression = 1; // 0 raw, 1 run-length
    QByteArray resources; // whole "8BIM" blocks
    // Sample value of channel c at (x, y); its low `depth` bits are written.
    std::function<uint32_t(int c, int x, int y)> sample = [](int c, int x, int y) { return uint32_t(c * 50 + x * 7 + y * 3); };

    static void put(QByteArray &b, uint64_t v, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            b.append(char((v >> (8 * i)) & 0xff));
    }
    static QByteArray resource(int id, const QByteArray &data)
    {
        QByteArray b("8BIM");
        put(b, uint64_t(id), 2);
        put(b, 0, 2); // empty name, padded
        put(b, uint64_t(data.size()), 4);
        b += data;
        if (data.size() % 2)
            b.append('\0');
        return b;
    }
    // One channel row as the file stores it, before compression.
    QByteArray row(int c, int y) const
    {
        QByteArray r;
        if (depth == 1) {
            r.fill('\0', (width + 7) / 8);
            for (int x = 0; x < width; ++x)
                if (sample(c, x, y) & 1)
                    r[x / 8] = char(r[x / 8] | (0x80 >> (x % 8)));
            return r;
        }
        for (int x = 0; x < width; ++x)
            put(r, sample(c, x, y) & (depth == 32 ? 0xffffffffu : (1u << depth) - 1), depth / 8);
        return r;
    }
    // PackBits: runs of three or more equal bytes, literals otherwise.
    static QByteArray pack(const QByteArray &r)
    {
        QByteArray out;
        int i = 0;
        while (i < r.size()) {
            int run = 1;
            while (i + run < r.size() && run < 128 && r[i + run] == r[i])
                ++run;
            if (run >= 3) {
                out.append(char(257 - run));
                out.append(r[i]);
                i += run;
                continue;
            }
            int n = 0;
            while (i + n < r.size() && n < 128
                   && !(i + n + 2 < r.size() && r[i + n] == r[i + n + 1] && r[i + n] == r[i + n + 2]))
                ++n;
            out.append(char(n - 1));
            out += r.mid(i, n);
            i += n;
        }
        return out;
    }
    QByteArray bytes() const
    {
        QByteArray b("8BPS");
        put(b, uint64_t(version), 2);
        put(b, 0, 6);
        put(b, uint64_t(channels), 2);
        put(b, uint64_t(height), 4);
        put(b, uint64_t(width), 4);
        put(b, uint64_t(depth), 2);
        put(b, uint64_t(mode), 2);
        put(b, 0, 4); // colour mode data
        put(b, uint64_t(resources.size()), 4);
        b += resources;
        put(b, 0, version == 2 ? 8 : 4); // layers
        put(b, uint64_t(compression), 2);
        if (compression == 0) {
            for (int c = 0; c < channels; ++c)
                for (int y = 0; y < height; ++y)
                    b += row(c, y);
            return b;
        }
        std::vector<QByteArray> rows;
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < height; ++y)
                rows.push_back(pack(row(c, y)));
        for (const QByteArray &r : rows)
            put(b, uint64_t(r.size()), version == 2 ? 4 : 2);
        for (const QByteArray &r : rows)
            b += r;
        return b;
    }
};

} // namespace oitest
