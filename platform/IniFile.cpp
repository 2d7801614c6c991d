/*
 * Reads, edits and writes INI text as an ordered list of lines, so comments, blank lines and the
 * order of entries survive a load and save. Loading decodes the bytes and sorts each line into
 * section, key or other; the lookups then scan that list without regard to case and take the first
 * match. The typed readers go through value() and the typed writers through writeString(), and
 * nothing reaches the disk until save() or saveAs(). Lookups return positions in the list, which
 * are stale after an insertion or removal.
 */
#include "platform/IniFile.h"
#include "platform/AtomicFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

namespace oi {

IniFile::IniFile(const QString &fileName) { load(fileName); }

bool IniFile::load(const QString &fileName)
{
    m_fileName = fileName;
    m_lines.clear();
    QFile f(fileName);
    // A file that does not exist counts as loaded with no lines: reads then give their defaults,
    // and save() creates it under the name kept above.
    if (!f.exists())
        return true;
    // Settings and presets are a few hundred bytes; a file of many megabytes
    // is not one of them, and reading it whole could exhaust memory.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileBytes)
        return false;
    const QByteArray bytes = f.readAll();
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        // 8-bit text from Windows is in its western code page, where 0x80 to
        // 0x9F are printable (euro sign, typographic quotes); Latin-1 would
        // turn them into control codes. Latin-1 only where that code page is
        // not available.
        QStringDecoder windows("windows-1252", QStringDecoder::Flag::Stateless);
        text = windows.isValid() ? windows.decode(bytes) : QString::fromLatin1(bytes);
        if (windows.isValid() && windows.hasError())
            text = QString::fromLatin1(bytes);
    }
    // A byte order mark is not white space, so trimmed() would leave it and a first line such as
    // "[Main]" would not be recognised as a section.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    loadFromText(text);
    return true;
}

void IniFile::loadFromText(const QString &text)
{
    m_lines.clear();
    QString t = text;
    // The pairs must go first; replacing the single carriage returns before them would turn each
    // Windows line end into two and add a blank line after every row.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList rows = t.split(QLatin1Char('\n'));
    for (int i = 0; i < rows.size(); ++i) {
        const QString &raw = rows[i];
        if (i == rows.size() - 1 && raw.isEmpty())
            break; // the final newline does not start a line
        const QString trimmed = raw.trimmed();
        Line line;
        // Tested before the key form, so "[a=b]" is a section named "a=b".
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            line.kind = Line::Section;
            line.text = trimmed.mid(1, trimmed.size() - 2).trimmed();
        } else if (!trimmed.startsWith(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('#'))
                   && trimmed.contains(QLatin1Char('='))) {
            // Only the first equals sign splits, so "path=a=b" gives the key "path" and the value
            // "a=b". Spaces around both parts are dropped, and "a = 1" is written back as "a=1".
            const int eq = raw.indexOf(QLatin1Char('='));
            line.kind = Line::Key;
            line.text = raw.left(eq).trimmed();
            line.value = raw.mid(eq + 1).trimmed();
        } else {
            line.kind = Line::Other;
            line.text = raw;
        }
        m_lines.push_back(line);
    }
}

// Each line gets a line end, the last one too; loadFromText() ignores the empty row this leaves,
// so repeated loads and saves do not add blank lines.
QString IniFile::toText() const
{
    QString out;
    for (const Line &l : m_lines) {
        switch (l.kind) {
        case Line::Section: out += QLatin1Char('[') + l.text + QLatin1Char(']'); break;
        case Line::Key: out += l.text + QLatin1Char('=') + l.value; break;
        case Line::Other: out += l.text; break;
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

bool IniFile::save() const { return saveAs(m_fileName); }

// The object keeps its own file name, so a later save() still goes to the file it was loaded from.
bool IniFile::saveAs(const QString &fileName) const
{
    if (fileName.isEmpty())
        return false;
    // The settings and preset folders may not exist yet on a first run.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    return writeFileAtomically(fileName, toText().toUtf8());
}

int IniFile::findSection(const QString &section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Section && m_lines[i].text.compare(section, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// Returns the position just past the section's last line, which is the next heading or the end of
// the list. sec must be the position of a heading.
int IniFile::sectionEnd(int sec) const
{
    size_t i = static_cast<size_t>(sec) + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Section)
        ++i;
    return static_cast<int>(i);
}

int IniFile::findKey(int sec, const QString &key) const
{
    // Lets callers pass the result of findSection() unchecked: a missing section simply means a
    // missing key.
    if (sec < 0)
        return -1;
    const int end = sectionEnd(sec);
    for (int i = sec + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Key && m_lines[i].text.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool IniFile::sectionExists(const QString &section) const { return findSection(section) >= 0; }

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    return findKey(findSection(section), key) >= 0;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Line &l : m_lines)
        if (l.kind == Line::Section)
            out << l.text;
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    const int sec = findSection(section);
    if (sec < 0)
        return out;
    const int end = sectionEnd(sec);
    for (int i = sec + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Key)
            out << m_lines[i].text;
    return out;
}

// An empty result means the key is absent, while "key=" gives an empty string. readString()
// therefore returns its default only for an absent key.
std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const int k = findKey(findSection(section), key);
    if (k < 0)
        return std::nullopt;
    return m_lines[k].value;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    auto v = value(section, key);
    return v ? *v : def;
}

// Takes decimal text or hexadecimal after "0x", "$" or "-0x": "$FF" is 255 and "-0x10" is -16. The
// whole text must be a number, so "12px" gives no result.
std::optional<int> IniFile::parseInteger(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    qlonglong v = 0;
    // After a hexadecimal prefix only hex digits may follow: a second sign
    // ("-0x-8000000000000000") is no number, and negating the smallest 64-bit
    // value it would give is undefined.
    auto hex = [&ok](QStringView digits, bool negative) -> qlonglong {
        ok = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
        });
        const qulonglong u = ok ? digits.toULongLong(&ok, 16) : 0;
        // Anything above 2^32 is out of range either way; staying below keeps
        // the negation defined.
        if (!ok || u > 0xFFFFFFFFull) {
            ok = false;
            return 0;
        }
        return negative ? -qlonglong(u) : qlonglong(u);
    };
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = hex(QStringView(t).mid(2), false);
    else if (t.startsWith(QLatin1Char('$')))
        v = hex(QStringView(t).mid(1), false);
    else if (t.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive))
        v = hex(QStringView(t).mid(3), true);
    else
        v = t.toLongLong(&ok, 10);
    // The hexadecimal limit above is wider than an int, so this check is still needed:
    // "0xFFFFFFFF" is 4294967295 and is refused, while "-0x80000000" is just the smallest int and
    // passes.
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(v);
}

std::optional<double> IniFile::parseFloat(const QString &text)
{
    QString t = text.trimmed();
    // Accepts a decimal comma, so "0,5" reads as 0.5. A thousands separator is not supported:
    // "1,234.5" becomes "1.234.5" and fails.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Fifteen digits keep 0.1 as "0.1", where seventeen would print 0.10000000000000001. The decimal
// sign is a point in any locale.
QString IniFile::formatFloat(double value) { return QString::number(value, 'g', 15); }

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    auto v = value(section, key);
    if (!v)
        return def;
    auto n = parseInteger(*v);
    // Text that is not a valid integer is treated like an absent key.
    return n ? *n : def;
}

double IniFile::readFloat(const QString &section, const QString &key, double def) const
{
    auto v = value(section, key);
    if (!v)
        return def;
    auto n = parseFloat(*v);
    return n ? *n : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    auto v = value(section, key);
    if (!v)
        return def;
    auto n = parseInteger(*v);
    // Any number other than 0 is true. Words such as "true" are not numbers and give the default.
    return n ? (*n != 0) : def;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &rawValue)
{
    // A line break inside a value would start new lines (keys or sections of
    // its own choosing) when the file is read back.
    QString value = rawValue;
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    int sec = findSection(section);
    if (sec < 0) {
        // Separates the new section from earlier text with a blank line, unless the list is empty
        // or already ends with one.
        if (!m_lines.empty() && !(m_lines.back().kind == Line::Other && m_lines.back().text.trimmed().isEmpty()))
            m_lines.push_back(Line{Line::Other, QString(), QString()});
        m_lines.push_back(Line{Line::Section, section, QString()});
        m_lines.push_back(Line{Line::Key, key, value});
        return;
    }
    const int k = findKey(sec, key);
    if (k >= 0) {
        // Changing the line in place keeps its position and the spelling of the key already in the
        // file.
        m_lines[k].value = value;
        return;
    }
    // Append after the section's last key, before trailing blank lines.
    int pos = sectionEnd(sec);
    // With the heading at 3, keys at 4 and 5, a blank line at 6 and the next heading at 7, pos
    // moves from 7 to 6, so the new key follows the old ones and the blank line still separates
    // the sections.
    while (pos > sec + 1 && m_lines[pos - 1].kind == Line::Other && m_lines[pos - 1].text.trimmed().isEmpty())
        --pos;
    m_lines.insert(m_lines.begin() + pos, Line{Line::Key, key, value});
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeFloat(const QString &section, const QString &key, double value)
{
    writeString(section, key, formatFloat(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    const int k = findKey(findSection(section), key);
    if (k >= 0)
        m_lines.erase(m_lines.begin() + k);
}

void IniFile::eraseSection(const QString &section)
{
    const int sec = findSection(section);
    if (sec < 0)
        return;
    // Comments and blank lines up to the next heading belong to the section and go with it.
    m_lines.erase(m_lines.begin() + sec, m_lines.begin() + sectionEnd(sec));
}

} // namespace oi
