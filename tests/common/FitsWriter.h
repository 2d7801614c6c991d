#pragma once
// Builds FITS files byte by byte for tests and benchmarks: 80-character
// cards, header and data each padded to 2880-byte records, big-endian data
// written row after row with the first row the image's bottom row.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace oitest {

class FitsWriter
{
public:
    // A card as given, blank-padded (or cut) to 80 characters.
    FitsWriter &card(const std::string &text)
    {
        std::string c = text.substr(0, 80);
        c.resize(80, ' ');
        m_header += QByteArray::fromStdString(c);
        return *this;
    }
    // A fixed-format card: keyword in columns 1-8, "= " in 9-10, the value
    // right-justified to column 30, then " / comment" when given.
    FitsWriter &value(const std::string &key, const std::string &value, const std::string &comment = {})
    {
        std::string k = key;
        k.resize(8, ' ');
        std::string v = value.size() < 20 ? std::string(20 - value.size(), ' ') + value : value;
        std::string c = k + "= " + v;
        if (!comment.empty())
            c += " / " + comment;
        return card(c);
    }
    FitsWriter &value(const std::string &key, long long v, const std::string &comment = {})
    {
        return value(key, std::to_string(v), comment);
    }
    FitsWriter &end() { return card("END"); }

    // SIMPLE, BITPIX, NAXIS 2, NAXIS1, NAXIS2 (not END).
    FitsWriter &primary(int bitpix, long long width, long long height)
    {
        value("SIMPLE", "T");
        value("BITPIX", bitpix);
        value("NAXIS", 2);
        value("NAXIS1", width);
        return value("NAXIS2", height);
    }

    FitsWriter &int16Data(const std::vector<int16_t> &values)
    {
        for (int16_t v : values) {
            uchar b[2];
            qToBigEndian<qint16>(v, b);
            m_data.append(reinterpret_cast<const char *>(b), 2);
        }
        return *this;
    }
    FitsWriter &floatData(const std::vector<float> &values)
    {
        for (float v : values) {
            quint32 bits;
            std::memcpy(&bits, &v, 4);
            uchar b[4];
            qToBigEndian<quint32>(bits, b);
            m_data.append(reinterpret_cast<const char *>(b), 4);
        }
        return *this;
    }
    FitsWriter &rawData(const QByteArray &bytes)
    {
        m_data += bytes;
        return *this;
    }

    int cardCount() const { return int(m_header.size() / 80); }

    QByteArray bytes(bool padHeader = true, bool padData = true) const
    {
        QByteArray out = m_header;
        if (padHeader)
            pad(out, ' ');
        out += m_data;
        if (padData)
            pad(out, '\0');
        return out;
    }
    bool write(const QString &path, bool padHeader = true, bool padData = true) const
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QByteArray b = bytes(padHeader, padData);
        return f.write(b) == b.size();
    }

private:
    static void pad(QByteArray &b, char c)
    {
        const qsizetype rem = b.size() % 2880;
        if (rem)
            b.append(2880 - rem, c);
    }
    QByteArray m_header;
    QByteArray m_data;
};

} // namespace oitest
