#pragma once
// Windows-style INI text ("[Section]", "key=value"), readable and writable by
// the files the program has always written: section and key names ignore
// case, the order of sections, keys and comment lines is kept, CRLF is written
// and LF or CRLF read, UTF-8 is written and non-UTF-8 text read in the Windows
// western code page (windows-1252).
// Floats are written with "." and read with "." or ",", so a file written under
// one locale loads under another.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace oi {

class IniFile
{
public:
    static constexpr qint64 kMaxFileBytes = qint64(16) << 20;

    IniFile() = default;
    explicit IniFile(const QString &fileName); // loads it if it exists

    // Reads a file; a missing file gives an empty document and true; false when
    // it exists but cannot be read, or is larger than kMaxFileBytes.
    bool load(const QString &fileName);
    void loadFromText(const QString &text);
    // Writes atomically (temporary file, then rename), creating missing parent
    // folders. False on failure; the old file is then untouched.
    bool save() const;
    bool saveAs(const QString &fileName) const;
    QString fileName() const { return m_fileName; }
    QString toText() const;

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    std::optional<QString> value(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def = QString()) const;
    // Decimal or "0x" hexadecimal; anything else gives def.
    int readInteger(const QString &section, const QString &key, int def) const;
    // "." or "," as decimal separator; anything not a finite number gives def.
    double readFloat(const QString &section, const QString &key, double def) const;
    // An integer: 0 is false, any other integer true; unparsable gives def.
    bool readBool(const QString &section, const QString &key, bool def) const;

    // Line breaks inside value are written as blanks.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    // 15 significant digits with ".": 0.3f widened gives "0.300000011920929".
    void writeFloat(const QString &section, const QString &key, double value);
    void writeBool(const QString &section, const QString &key, bool value);

    void deleteKey(const QString &section, const QString &key);
    void eraseSection(const QString &section);

    static std::optional<int> parseInteger(const QString &text);
    static std::optional<double> parseFloat(const QString &text);
    static QString formatFloat(double value);

private:
    struct Line
    {
        enum Kind { Other, Section, Key } kind = Other;
        QString text;  // whole line for Other, name for Section/Key
        QString value; // for Key
    };
    // Index of the section header line, or -1.
    int findSection(const QString &section) const;
    // Index of the key line inside the section starting at sec, or -1.
    int findKey(int sec, const QString &key) const;
    int sectionEnd(int sec) const;

    QString m_fileName;
    std::vector<Line> m_lines;
};

} // namespace oi
