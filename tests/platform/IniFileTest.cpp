/*
 * Checks IniFile as a document held in memory: text comes in from a string or a file, is read and
 * changed by section and key, and goes out through toText, save or saveAs. Several tests compare
 * the complete output, which fixes line order, spelling, blank lines and CRLF ends all at once.
 * The number tests pass a fallback that no valid row expects, so a refused text can be told from a
 * parsed one. File tests work in a QTemporaryDir.
 */
#include "platform/IniFile.h"
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // An unreadable file looks like an empty one here; the callers compare with non-empty text, so
    // it still fails the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes reach the disk when f is closed at the end of this function, before an IniFile
    // opens the path.
    f.write(bytes);
}

} // namespace

TEST(IniFile, NamesIgnoreCase)
{
    oi::IniFile ini;
    ini.loadFromText(QStringLiteral("[Advanced]\nUseFastFFTLibrary=0\n"));
    // The fallback 1 differs from the stored 0, so a lookup that missed because of letter case
    // would show.
    EXPECT_EQ(ini.readInteger(QStringLiteral("advanced"), QStringLiteral("usefastfftlibrary"), 1), 0);
    EXPECT_TRUE(ini.valueExists(QStringLiteral("ADVANCED"), QStringLiteral("UseFastFftLibrary")));
    ini.writeInteger(QStringLiteral("ADVANCED"), QStringLiteral("USEFASTFFTLIBRARY"), 1);
    // Updated in place, original spelling kept.
    EXPECT_EQ(ini.toText(), QStringLiteral("[Advanced]\r\nUseFastFFTLibrary=1\r\n"));
}

TEST(IniFile, OrderCommentsAndOtherKeysKept)
{
    // The spaces in "KernelSize = 25" are there on purpose: the output below has "KernelSize=25",
    // so spacing around the equals sign is not kept, while comments and blank lines are.
    const QString in = QStringLiteral("; written by hand\n[RemoveCameraShake]\nKernelSize = 25\n# note\nNoise=0.01\n\n"
                                      "[Advanced]\nUseFastFFTLibrary=1\nOther=x\n");
    oi::IniFile ini;
    ini.loadFromText(in);
    ini.writeFloat(QStringLiteral("RemoveCameraShake"), QStringLiteral("Noise"), 0.5);
    // A new key goes after the last key of its section and before the blank line that ends it, so
    // Iterations follows Noise. A new section goes to the end, set off by a blank line.
    ini.writeInteger(QStringLiteral("RemoveCameraShake"), QStringLiteral("Iterations"), 7);
    ini.writeString(QStringLiteral("RemoveFocusBlur"), QStringLiteral("Radius"), QStringLiteral("3"));
    EXPECT_EQ(ini.toText(), QStringLiteral("; written by hand\r\n[RemoveCameraShake]\r\nKernelSize=25\r\n# note\r\n"
                                           "Noise=0.5\r\nIterations=7\r\n\r\n[Advanced]\r\nUseFastFFTLibrary=1\r\n"
                                           "Other=x\r\n\r\n[RemoveFocusBlur]\r\nRadius=3\r\n"));
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("RemoveCameraShake"), QStringLiteral("Advanced"), QStringLiteral("RemoveFocusBlur")}));
    EXPECT_EQ(ini.keys(QStringLiteral("Advanced")), (QStringList{QStringLiteral("UseFastFFTLibrary"), QStringLiteral("Other")}));
    ini.deleteKey(QStringLiteral("Advanced"), QStringLiteral("other"));
    // Erasing a section also takes the "# note" comment and the blank line inside it. The first
    // comment stands before any section header and stays.
    ini.eraseSection(QStringLiteral("removecamerashake"));
    EXPECT_EQ(ini.toText(), QStringLiteral("; written by hand\r\n[Advanced]\r\nUseFastFFTLibrary=1\r\n\r\n[RemoveFocusBlur]\r\nRadius=3\r\n"));
}

TEST(IniFile, IntegersDecimalOrHex)
{
    // -99 is the fallback, so it marks a text that must be refused. Values outside 32 bits are
    // refused and not wrapped: 0xffffffff does not become -1. The range is uneven, so -0x80000000
    // is accepted as INT32_MIN while 0x80000000, one above INT32_MAX, is not.
    struct { const char *text; int want; } cases[] = {
        {"12", 12}, {"-7", -7}, {" 42 ", 42}, {"0x1F", 31}, {"0X10", 16}, {"0xffffffff", -99}, {"abc", -99},
        {"", -99}, {"1.5", -99}, {"99999999999", -99}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        // The 64-bit edges, and signs after a hexadecimal prefix: never a number.
        {"-0x-8000000000000000", -99}, {"-0x8000000000000000", -99}, {"0x-1", -99}, {"0x+1", -99},
        {"$-1", -99}, {"-0x-1", -99}, {"0x", -99}, {"-0x", -99}, {"0x7fffffffffffffff", -99},
        {"0xffffffffffffffff", -99}, {"0x10000000000000000", -99}, {"-9223372036854775808", -99},
        {"9223372036854775807", -99}, {"-9223372036854775809", -99}, {"-0x80000000", INT32_MIN},
        {"-0x80000001", -99}, {"0x7fffffff", INT32_MAX}, {"0x80000000", -99}, {"-0x0", 0}, {"$1f", 31},
        {"-2147483649", -99}, {"2147483648", -99}};
    for (auto c : cases) {
        oi::IniFile ini;
        ini.loadFromText(QStringLiteral("[S]\nK=") + QString::fromLatin1(c.text) + QStringLiteral("\n"));
        EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("K"), -99), c.want) << c.text;
    }
    oi::IniFile ini;
    ini.loadFromText(QStringLiteral("[S]\nOn=5\nOff=0\nBad=yes\n"));
    // Each fallback is the opposite of the stored meaning, so the first two results must come from
    // the file: 5 counts as true and 0 as false. The word "yes" is not a number, so the fallback
    // true comes back.
    EXPECT_TRUE(ini.readBool(QStringLiteral("S"), QStringLiteral("On"), false));
    EXPECT_FALSE(ini.readBool(QStringLiteral("S"), QStringLiteral("Off"), true));
    EXPECT_TRUE(ini.readBool(QStringLiteral("S"), QStringLiteral("Bad"), true));
    EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("Missing"), 3), 3);
}

TEST(IniFile, FloatsWrittenWithPointReadWithEither)
{
    const QLocale saved;
    // German writes a decimal comma. Making it the default shows whether the number code follows
    // the locale by mistake: 0.5 must never be written as 0,5.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The single 0.3f widens to about 0.30000001192092896, and 15 significant digits give
    // 0.300000011920929. The same precision keeps 0.1 as "0.1", where 17 digits would give
    // 0.10000000000000001.
    struct { double v; const char *text; } written[] = {
        {double(0.3f), "0.300000011920929"}, {1.0, "1"}, {-2.5, "-2.5"}, {0.1, "0.1"}, {1e-7, "1e-07"}, {12345678.125, "12345678.125"}};
    for (auto c : written) {
        oi::IniFile ini;
        ini.writeFloat(QStringLiteral("S"), QStringLiteral("F"), c.v);
        EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("F")), QString::fromLatin1(c.text));
        // 15 digits bring a widened single back to the same single.
        EXPECT_EQ(static_cast<float>(ini.readFloat(QStringLiteral("S"), QStringLiteral("F"), -1)), static_cast<float>(c.v));
    }
    // -1 is the fallback. Number parsers often accept "inf" and "nan", but here they must be
    // refused like any other word.
    struct { const char *text; double want; } read[] = {
        {"1,5", 1.5}, {"1.5", 1.5}, {"-0,25", -0.25}, {"3", 3.0}, {"2E3", 2000.0}, {"x", -1.0}, {"inf", -1.0}, {"nan", -1.0}, {"", -1.0}};
    for (auto c : read) {
        oi::IniFile ini;
        // The text ends without a line break, so the last line must be read without one.
        ini.loadFromText(QStringLiteral("[S]\nF=") + QString::fromLatin1(c.text));
        EXPECT_EQ(ini.readFloat(QStringLiteral("S"), QStringLiteral("F"), -1.0), c.want) << c.text;
    }
    // The default locale is shared by the whole process. The checks above are EXPECTs, which do
    // not return early; a failing ASSERT would skip this line and leave German set for later
    // tests.
    QLocale::setDefault(saved);
}

TEST(IniFile, CrlfWrittenLfAndCrlfRead)
{
    QTemporaryDir dir;
    const QString lf = dir.filePath(QStringLiteral("lf.ini")), crlf = dir.filePath(QStringLiteral("crlf.ini"));
    writeBytes(lf, "[A]\nx=1\ny=two\n");
    writeBytes(crlf, "[A]\r\nx=1\r\ny=two\r\n");
    // Both files hold the same content, so after one added key they must save to identical bytes,
    // whichever line ends they came with.
    for (const QString &p : {lf, crlf}) {
        oi::IniFile ini(p);
        EXPECT_EQ(ini.readInteger(QStringLiteral("A"), QStringLiteral("x"), 0), 1);
        EXPECT_EQ(ini.readString(QStringLiteral("A"), QStringLiteral("y")), QStringLiteral("two"));
        ini.writeInteger(QStringLiteral("A"), QStringLiteral("z"), 3);
        // Without an argument, save writes back to the path given to the constructor.
        ASSERT_TRUE(ini.save());
        EXPECT_EQ(readBytes(p), QByteArray("[A]\r\nx=1\r\ny=two\r\nz=3\r\n"));
    }
}

TEST(IniFile, Utf8WrittenLatin1Read)
{
    QTemporaryDir dir;
    const QString latin = dir.filePath(QStringLiteral("latin.ini")), utf = dir.filePath(QStringLiteral("utf.ini")),
                  bom = dir.filePath(QStringLiteral("bom.ini"));
    // In UTF-8 the byte e9 must be followed by continuation bytes, but a space follows here. The
    // file is therefore not valid UTF-8, and the name comes out right when it is read as Latin-1.
    writeBytes(latin, "[Preset Name]\nName=Caf\xe9 \xb5m\n");
    writeBytes(utf, "[Preset Name]\nName=Caf\xc3\xa9 \xc2\xb5m\n");
    writeBytes(bom, "\xef\xbb\xbf[Preset Name]\nName=Caf\xc3\xa9 \xc2\xb5m\n");
    const QString want = QStringLiteral("Caf\u00e9 \u00b5m");
    for (const QString &p : {latin, utf, bom}) {
        oi::IniFile ini(p);
        EXPECT_EQ(ini.readString(QStringLiteral("Preset Name"), QStringLiteral("Name")), want) << p.toStdString();
        ASSERT_TRUE(ini.save());
        // All three encodings are saved as the same UTF-8 bytes, and the byte order mark is
        // dropped.
        EXPECT_EQ(readBytes(p), QByteArray("[Preset Name]\r\nName=Caf\xc3\xa9 \xc2\xb5m\r\n"));
    }
}

TEST(IniFile, AtomicWriteAndFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ondrel Image/Sub/settings.ini"));
    oi::IniFile big;
    // 200 keys make the first file much longer than the second, so writing over it without
    // truncating would leave old lines behind.
    for (int i = 0; i < 200; ++i)
        big.writeInteger(QStringLiteral("S"), QStringLiteral("Key%1").arg(i), i);
    // Missing folders are made on the first write.
    ASSERT_TRUE(big.saveAs(path));
    oi::IniFile small;
    small.writeInteger(QStringLiteral("S"), QStringLiteral("Only"), 1);
    ASSERT_TRUE(small.saveAs(path));
    // Replaced whole: no tail of the longer file, no temporary left behind.
    EXPECT_EQ(readBytes(path), QByteArray("[S]\r\nOnly=1\r\n"));
    // The Hidden flag makes a leftover whose name starts with a dot show up as well.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.ini")});

    // A target that cannot be written fails and leaves what is there.
    const QString asDir = dir.filePath(QStringLiteral("adir"));
    ASSERT_TRUE(QDir().mkpath(asDir));
    // The target is an existing folder, which must neither be replaced nor removed.
    EXPECT_FALSE(small.saveAs(asDir));
    EXPECT_TRUE(QFileInfo(asDir).isDir());
    EXPECT_FALSE(oi::IniFile().save()); // no file name
    // A missing file loads as an empty document.
    oi::IniFile missing;
    // Loading returns true although no file is there, so the result alone does not tell a caller
    // that anything was read.
    EXPECT_TRUE(missing.load(dir.filePath(QStringLiteral("none.ini"))));
    EXPECT_TRUE(missing.sections().isEmpty());
}

TEST(IniFile, LineBreaksInValuesCannotAddLines)
{
    oi::IniFile ini;
    // Written as it stands, this value would be read back as three lines: the name, a new section
    // header and a key in it. The checks ask for one section and one key, and leave open what the
    // line breaks turn into.
    ini.writeString(QStringLiteral("Preset Name"), QStringLiteral("Name"), QStringLiteral("evil\r\n[Preset Data]\nIterations=99999"));
    oi::IniFile back;
    back.loadFromText(ini.toText());
    EXPECT_EQ(back.sections(), QStringList{QStringLiteral("Preset Name")});
    EXPECT_EQ(back.keys(QStringLiteral("Preset Name")), QStringList{QStringLiteral("Name")});
    EXPECT_FALSE(back.valueExists(QStringLiteral("Preset Data"), QStringLiteral("Iterations")));
}
