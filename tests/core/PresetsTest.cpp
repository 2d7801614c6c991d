/*
 * Checks how presets are listed, saved, loaded and deleted as INI-style text files, down to the
 * exact bytes written. The fixture wipes the program data folder before each test. A test then
 * typically writes files by hand or through the save functions, and reads them back through the
 * load and list functions or as raw bytes. Number formatting, tolerance of hand-edited text and
 * the handling of failures are pinned as well. Messages to the log and to message boxes are caught
 * by a LogCapture, which has to exist before the call it is to observe.
 */
#include "common/TestSupport.h"
#include "core/PresetsHelper.h"
#include "platform/AppPaths.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>

namespace {

// A file that cannot be opened gives an empty array, which then fails the comparison in the
// calling test.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The file is closed when f goes out of scope, so the code under test sees all the bytes. A failed
// ASSERT leaves only this helper; the calling test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Builds the path without creating the folder, and asks for the base anew on each call, so it
// follows the environment of that moment.
QString toolFolder(const char *tool) { return oi::programDataFolder() + QLatin1Char('/') + QLatin1String(tool); }

// Floats are compared exactly on purpose: a saved file must carry enough digits to give back the
// same float. A field added to the preset has to be added here too, or the round trips will not
// notice its loss.
bool sameDecon(const TDeconvolutionPreset &a, const TDeconvolutionPreset &b)
{
    return a.PresetName == b.PresetName && a.DeconMethod == b.DeconMethod && a.Iterations == b.Iterations
           && a.BlurKernel == b.BlurKernel && a.BlurKernelSize == b.BlurKernelSize
           && a.BlurKernelAngle == b.BlurKernelAngle && a.DeconStrength == b.DeconStrength
           && a.Smoothing == b.Smoothing && a.AutoUpdate == b.AutoUpdate && a.Dering == b.Dering
           && a.DampingFactor == b.DampingFactor && a.Damping == b.Damping && a.Aggressive == b.Aggressive;
}

// Each test starts without preset folders, also when several run in one process.
struct Presets : public ::testing::Test
{
    // Deletes the program data folder with whatever it holds, so the tests must run in an
    // environment where that folder is disposable.
    void SetUp() override
    {
        const QString base = oi::programDataFolder();
        // Has to come before the removal: a QDir made from an empty path means the current
        // directory. A failure here also keeps the test body from running.
        ASSERT_FALSE(base.isEmpty());
        QDir(base).removeRecursively();
    }
};

TEST_F(Presets, ListingCreatesTheFolderSortsAndFiltersExtensions)
{
    const QString folder = toolFolder(kSharpenDeconvolutionFolder);
    ASSERT_FALSE(QFileInfo::exists(folder));
    // The leftover entry shows that listing clears the caller's list even when it finds nothing.
    QStringList files{QStringLiteral("stale")};
    EXPECT_TRUE(ListDeconvolutionPresets(QLatin1String(kSharpenDeconvolutionFolder), QStringLiteral("op1"), files).isEmpty());
    EXPECT_TRUE(files.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // Written out of order so that the sorting shows. A.op1 and a.OP1 differ only in case, so the
    // test needs a case-sensitive file system.
    writeFile(folder + QStringLiteral("/c.op1"), "[Preset Name]\r\nName=Third\r\n");
    writeFile(folder + QStringLiteral("/A.op1"), "[Preset Name]\r\nName=First\r\n");
    writeFile(folder + QStringLiteral("/b.op1"), "[Preset Data]\r\nIterations=5\r\n"); // no name
    writeFile(folder + QStringLiteral("/a.OP1"), "[Preset Name]\r\nName=Upper\r\n");
    writeFile(folder + QStringLiteral("/m.op2"), "[Preset Name]\r\nName=Other kind\r\n");
    writeFile(folder + QStringLiteral("/x.op1.bak"), "[Preset Name]\r\nName=Backup\r\n");
    // A folder with a matching name and a matching file one level down: neither may be listed.
    QDir(folder).mkpath(QStringLiteral("dir.op1"));
    QDir(folder).mkpath(QStringLiteral("sub"));
    writeFile(folder + QStringLiteral("/sub/deep.op1"), "[Preset Name]\r\nName=Deep\r\n");

    const QStringList names = ListDeconvolutionPresets(QLatin1String(kSharpenDeconvolutionFolder), QStringLiteral("op1"), files);
    // The preset without a name keeps its place as an empty string, so names[i] still belongs to
    // files[i]. The extension is matched by case, which leaves out a.OP1.
    EXPECT_EQ(names, QStringList({QStringLiteral("First"), QString(), QStringLiteral("Third")}));
    EXPECT_EQ(files, QStringList({folder + QStringLiteral("/A.op1"), folder + QStringLiteral("/b.op1"),
                                  folder + QStringLiteral("/c.op1")}));

    // Both kinds can share one folder; the extension passed in separates them.
    QStringList mfiles;
    EXPECT_EQ(ListMultiscalePresets(QLatin1String(kSharpenDeconvolutionFolder), QStringLiteral("op2"), mfiles),
              QStringList({QStringLiteral("Other kind")}));
    EXPECT_EQ(mfiles, QStringList({folder + QStringLiteral("/m.op2")}));
}

TEST_F(Presets, WithoutApplicationDataNothingIsCreated)
{
    // Kept so that both variables can be put back before the checks below, as later tests in the
    // same process need them.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    oitest::LogCapture log;
    QStringList files;
    EXPECT_TRUE(ListDeconvolutionPresets(QLatin1String(kDeblurDeconvolutionFolder), QStringLiteral("op1"), files).isEmpty());
    EXPECT_TRUE(files.isEmpty());
    qputenv("XDG_CONFIG_HOME", xdg);
    qputenv("HOME", home);
    // Listing without a base folder leaves a line in the log but does not bother the user with a
    // box.
    EXPECT_EQ(log.lines(), QStringList({QStringLiteral("Could not iterate the presets folder.")}));
    EXPECT_TRUE(log.boxes().isEmpty());
    // The places where a folder would land if an empty base were joined with its name: the root or
    // the working directory.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Ondrel Image")));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("Ondrel Image"))));
}

TEST_F(Presets, SavedDeconvolutionFileHasTheExactLayout)
{
    const QString folder = toolFolder(kSmartDeconvolutionFolder);
    QDir().mkpath(folder);
    TDeconvolutionPreset p;
    p.PresetName = QStringLiteral("Soft");
    p.DeconMethod = 3;
    p.Iterations = 25;
    p.BlurKernel = 2;
    p.BlurKernelSize = 2.5f;
    p.BlurKernelAngle = 45.0f;
    // Has no exact float form. Widened to double it is 0.3000000119209289..., and the file holds
    // it to 15 significant digits, 0.300000011920929, while 2.5 and 45 are written without
    // trailing zeros.
    p.DeconStrength = 0.3f;
    p.Smoothing = 1e-20f;
    p.AutoUpdate = true;
    p.Dering = false;
    p.DampingFactor = 0.125f;
    p.Damping = true;
    p.Aggressive = true;
    // The path is given without an extension; the return value is the path really written.
    const QString written = SaveDeconvolutionPreset(QLatin1String(kSmartDeconvolutionFolder), folder + QStringLiteral("/soft"), p);
    EXPECT_EQ(written, folder + QStringLiteral("/soft.op1"));
    EXPECT_EQ(readAll(written), QByteArray("[Preset Name]\r\nName=Soft\r\n\r\n"
                                           "[Preset Type]\r\nType=1\r\n\r\n"
                                           "[Preset Data]\r\n"
                                           "Decon Method=3\r\nIterations=25\r\nBlur Kernel=2\r\n"
                                           "Blur Kernel Size=2.5\r\nBlur Kernel Angle=45\r\n"
                                           "Decon Strength=0.300000011920929\r\nSmoothing=9.99999968265523e-21\r\n"
                                           "AutoUpdate=1\r\nDering=0\r\nDamping Factor=0.125\r\n"
                                           "Damping=1\r\nAggressive=1\r\n"));
    TDeconvolutionPreset back;
    // Neither the default nor the saved 25, so the load has to set the field for the comparison to
    // pass.
    back.Iterations = -1;
    ASSERT_TRUE(LoadDeconvolutionPreset(QString(), written, back));
    EXPECT_TRUE(sameDecon(back, p));
    QStringList files;
    EXPECT_EQ(ListDeconvolutionPresets(QLatin1String(kSmartDeconvolutionFolder), QStringLiteral("op1"), files),
              QStringList({QStringLiteral("Soft")}));
}

// Fields left alone here still appear in the file, as zeros, and the type number is 2 where
// deconvolution presets have 1.
TEST_F(Presets, SavedMultiscaleFileHasTheExactLayout)
{
    const QString folder = toolFolder(kMultiscaleContrastFolder);
    QDir().mkpath(folder);
    TMultiscalePreset p;
    p.PresetName = QStringLiteral("Punch");
    p.Scale1 = 1.5f;
    p.Scale5 = -0.25f;
    p.Dyadic = false;
    p.StepSize = 3;
    p.Exposure = 0.1f;
    p.D2M = 2.0f;
    p.Strength = 100.0f;
    // An extension that differs only in case is replaced by the lower-case one, not followed by a
    // second.
    const QString written = SaveMultiscalePreset(QString(), folder + QStringLiteral("/punch.OP2"), p);
    EXPECT_EQ(written, folder + QStringLiteral("/punch.op2"));
    EXPECT_EQ(readAll(written), QByteArray("[Preset Name]\r\nName=Punch\r\n\r\n"
                                           "[Preset Type]\r\nType=2\r\n\r\n"
                                           "[Preset Data]\r\n"
                                           "Scale1=1.5\r\nScale2=0\r\nScale3=0\r\nScale4=0\r\nScale5=-0.25\r\n"
                                           "Dyadic=0\r\nStepSize=3\r\nExposure=0.100000001490116\r\nSaturation=0\r\n"
                                           "D1S=0\r\nD2S=0\r\nD3S=0\r\nD1M=0\r\nD2M=2\r\nD3M=0\r\n"
                                           "D1H=0\r\nD2H=0\r\nD3H=0\r\nStrength=100\r\n"));
    TMultiscalePreset back;
    ASSERT_TRUE(LoadMultiscalePreset(QString(), written, back));
    // Compares the fields set above; the remaining ones are covered by the exact text.
    EXPECT_EQ(back.PresetName, p.PresetName);
    EXPECT_EQ(back.Scale1, p.Scale1);
    EXPECT_EQ(back.Scale5, p.Scale5);
    EXPECT_EQ(back.Dyadic, p.Dyadic);
    EXPECT_EQ(back.StepSize, p.StepSize);
    EXPECT_EQ(back.Exposure, p.Exposure);
    EXPECT_EQ(back.D2M, p.D2M);
    EXPECT_EQ(back.Strength, p.Strength);
}

TEST_F(Presets, CommaLocaleWritesPointsAndBothSeparatorsRead)
{
    const QString folder = toolFolder(kDeblurDeconvolutionFolder);
    QDir().mkpath(folder);
    // Qt and the C library keep separate locales, and either could turn the decimal point into a
    // comma, so both are switched for the save.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Null when the system lacks this locale; the test then runs with the Qt half alone, and the
    // flag is printed on failure to tell the two apart.
    const bool cLocaleComma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    TDeconvolutionPreset p;
    p.PresetName = QStringLiteral("Komma");
    p.BlurKernelSize = 1.75f;
    p.Smoothing = 0.3f;
    const QString written = SaveDeconvolutionPreset(QString(), folder + QStringLiteral("/k.op1"), p);
    // Both locales go back before the first ASSERT, so a failure cannot leave a comma locale to
    // later tests.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    const QByteArray text = readAll(written);
    EXPECT_TRUE(text.contains("Blur Kernel Size=1.75\r\n")) << text.constData() << cLocaleComma;
    EXPECT_TRUE(text.contains("Smoothing=0.300000011920929\r\n"));
    TDeconvolutionPreset back;
    ASSERT_TRUE(LoadDeconvolutionPreset(QString(), written, back));
    EXPECT_TRUE(sameDecon(back, p));

    // A file the old program wrote under a comma locale loads its fractions.
    writeFile(folder + QStringLiteral("/old.op1"), "[Preset Data]\r\nBlur Kernel Size=2,5\r\nDecon Strength=0,300000011920929\r\n");
    ASSERT_TRUE(LoadDeconvolutionPreset(QString(), folder + QStringLiteral("/old.op1"), back));
    EXPECT_EQ(back.BlurKernelSize, 2.5f);
    EXPECT_EQ(back.DeconStrength, 0.3f);
}

TEST_F(Presets, HandEditedFilesGiveDefaultsOrParsedValues)
{
    const QString dir = toolFolder(kSharpenDeconvolutionFolder);
    QDir().mkpath(dir);
    // The text is a C string, so a case cannot contain a zero byte. A hex escape swallows any hex
    // digits after it: \x92s works because s is not one, while a letter from a to f would need the
    // literal split.
    struct Case
    {
        const char *text;
        TDeconvolutionPreset want;
    };
    // Starts from the defaults and applies f, so each case names only the fields that should
    // differ from them.
    auto with = [](auto f) {
        TDeconvolutionPreset p;
        f(p);
        return p;
    };
    // Unparsable, non-finite or too large numbers give the field's default, such as 99999999999
    // for an integer or 1e300 for a float. Hexadecimal is read, so 0x10 is 16, and a Blur Kernel
    // of -1 becomes 255, its low eight bits. Section and key names ignore case, and the first of
    // two equal keys wins: 7, not 8. Keys before any section are ignored.
    const Case cases[] = {
        {"[Preset Data]\r\nIterations=abc\r\n", TDeconvolutionPreset{}},
        {"[Preset Data]\r\nDecon Method=0x10\r\nBlur Kernel=256\r\n", with([](auto &p) { p.DeconMethod = 16; })},
        {"[Preset Data]\r\nBlur Kernel=-1\r\nIterations=0x7fffffff\r\n", with([](auto &p) { p.BlurKernel = 255; p.Iterations = 2147483647; })},
        {"[Preset Data]\r\nIterations=99999999999\r\nSmoothing=nan\r\nDamping Factor=1e300\r\nDecon Strength=inf\r\n", TDeconvolutionPreset{}},
        {"[Preset Data]\r\nBlur Kernel Size=1,5\r\nBlur Kernel Angle=  -30.5  \r\n", with([](auto &p) { p.BlurKernelSize = 1.5f; p.BlurKernelAngle = -30.5f; })},
        {"[Preset Data]\r\nIterations=7\r\niterations=8\r\n", with([](auto &p) { p.Iterations = 7; })},
        {"junk line\r\n; comment\r\n[Preset Data\r\n=x\r\n[preset data]\r\nDERING=0\r\nAutoUpdate=2\r\n", with([](auto &p) { p.Dering = false; p.AutoUpdate = true; })},
        {"Iterations=3\nName=x\n", TDeconvolutionPreset{}}, // no sections at all
        {"[Preset Name]\nName=Sch\xe4rfe\n[Preset Data]\nDering=abc\nAggressive=1\n", with([](auto &p) { p.PresetName = QStringLiteral("Sch\u00e4rfe"); p.Aggressive = true; })},
        // Written under Windows in its western code page: 0x80 to 0x9F are
        // printable there (euro sign, typographic quotes), not control codes.
        {"[Preset Name]\r\nName=Tom\x92s \x80 \x93soft\x94\r\n", with([](auto &p) { p.PresetName = QStringLiteral("Tom\u2019s \u20ac \u201csoft\u201d"); })},
        {"", TDeconvolutionPreset{}},
    };
    const QString path = dir + QStringLiteral("/hand.op1");
    oitest::LogCapture log;
    for (const Case &c : cases) {
        writeFile(path, QByteArray(c.text));
        TDeconvolutionPreset got;
        got.Iterations = -42; // every field is set by a successful load
        got.Dering = false;
        // Bad values do not make a load fail; even an empty file succeeds and gives the defaults.
        ASSERT_TRUE(LoadDeconvolutionPreset(QString(), path, got)) << c.text;
        EXPECT_TRUE(sameDecon(got, c.want)) << c.text;
    }
    EXPECT_TRUE(log.boxes().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(Presets, SavingOverAFileKeepsItsOtherKeys)
{
    const QString path = toolFolder(kDeblurDeconvolutionFolder) + QStringLiteral("/keep.op1");
    QDir().mkpath(toolFolder(kDeblurDeconvolutionFolder));
    // Author, Future Key and the Extra section are unknown to the preset code, and the Preset Type
    // section is absent, so the save has to both preserve and add.
    writeFile(path, "[Preset Name]\r\nName=Old\r\nAuthor=me\r\n[Preset Data]\r\nIterations=3\r\nFuture Key=7\r\n[Extra]\r\nA=1\r\n");
    TDeconvolutionPreset p;
    p.PresetName = QStringLiteral("New");
    ASSERT_EQ(SaveDeconvolutionPreset(QString(), path, p), path);
    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.contains("Author=me\r\n"));
    EXPECT_TRUE(text.contains("Future Key=7\r\n"));
    EXPECT_TRUE(text.contains("[Extra]\r\nA=1\r\n"));
    EXPECT_TRUE(text.contains("Name=New\r\n"));
    // The default of 10, since p sets only its name.
    EXPECT_TRUE(text.contains("Iterations=10\r\n"));
    // The old line must be replaced, not joined by a second: the first of two equal keys wins on
    // load, so a leftover 3 would hide the new value.
    EXPECT_FALSE(text.contains("Iterations=3"));
    EXPECT_TRUE(text.contains("[Preset Type]\r\nType=1\r\n"));
}

TEST_F(Presets, ForcedExtensionsAndALineBreakInTheName)
{
    const QString dir = toolFolder(kSharpenDeconvolutionFolder);
    QDir().mkpath(dir);
    TDeconvolutionPreset p;
    // Written as it stands, this name would open a Preset Data section of its own and set
    // Iterations to 1.
    p.PresetName = QStringLiteral("two\r\nlines\n[Preset Data]\nIterations=1");
    // The ".5" is part of the name, not an extension to replace. Likewise d.op1 saved as a
    // multiscale preset below becomes d.op1.op2, since only that kind's own extension is
    // recognised.
    EXPECT_EQ(SaveDeconvolutionPreset(QString(), dir + QStringLiteral("/Strong 1.5"), p), dir + QStringLiteral("/Strong 1.5.op1"));
    EXPECT_EQ(SaveDeconvolutionPreset(QString(), dir + QStringLiteral("/b.Op1"), p), dir + QStringLiteral("/b.op1"));
    EXPECT_EQ(SaveDeconvolutionPreset(QString(), dir + QStringLiteral("/c.op1"), p), dir + QStringLiteral("/c.op1"));
    EXPECT_EQ(SaveMultiscalePreset(QString(), dir + QStringLiteral("/d.op1"), TMultiscalePreset{}), dir + QStringLiteral("/d.op1.op2"));
    TDeconvolutionPreset back;
    ASSERT_TRUE(LoadDeconvolutionPreset(QString(), dir + QStringLiteral("/c.op1"), back));
    // Each carriage return and each line feed becomes one space, hence two spaces after "two" and
    // one after "lines".
    EXPECT_EQ(back.PresetName, QStringLiteral("two  lines [Preset Data] Iterations=1"));
    EXPECT_EQ(back.Iterations, 10);
    QStringList files;
    // Strong 1.5.op1, b.op1 and c.op1; the multiscale file ends in op2 and is not counted.
    EXPECT_EQ(ListDeconvolutionPresets(QLatin1String(kSharpenDeconvolutionFolder), QStringLiteral("op1"), files).size(), 3);
}

TEST_F(Presets, FailuresAreReportedAndLeaveTheCallersValues)
{
    QTemporaryDir tmp;
    oitest::LogCapture log;
    // A regular file where the folder should be.
    const QString missingDir = tmp.filePath(QStringLiteral("plain"));
    writeFile(missingDir, "x");
    // An empty path is the sign of a failed save, and the file standing in the way keeps its
    // content.
    EXPECT_TRUE(SaveDeconvolutionPreset(QString(), missingDir + QStringLiteral("/p.op1"), {}).isEmpty());
    EXPECT_EQ(readAll(missingDir), QByteArray("x"));
    // A directory in the way.
    QDir(tmp.path()).mkpath(QStringLiteral("d.op1"));
    EXPECT_TRUE(SaveDeconvolutionPreset(QString(), tmp.filePath(QStringLiteral("d.op1")), {}).isEmpty());
    EXPECT_EQ(log.boxes(), QStringList({QStringLiteral("Could not save preset: ") + missingDir + QStringLiteral("/p.op1"),
                                        QStringLiteral("Could not save preset: ") + tmp.filePath(QStringLiteral("d.op1"))}));
    // Each box text is also logged, in the same order.
    EXPECT_EQ(log.lines(), log.boxes());

    // Drops the messages of the saves, so the list checked further down holds those of the loads
    // alone.
    log.clear();
    TDeconvolutionPreset mine;
    mine.PresetName = QStringLiteral("mine");
    mine.Iterations = 77;
    EXPECT_FALSE(LoadDeconvolutionPreset(QString(), tmp.filePath(QStringLiteral("gone.op1")), mine));
    EXPECT_FALSE(LoadDeconvolutionPreset(QString(), tmp.filePath(QStringLiteral("d.op1")), mine));
    // A file of absurd size is not read into memory (sparse: it costs no disk).
    const QString huge = tmp.filePath(QStringLiteral("huge.op1"));
    {
        // The inner scope closes the file before it is loaded. Its start is a valid preset, so the
        // refusal can only come from the size: 64 << 20 is 67108864 bytes.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Preset Name]\r\nName=huge\r\n[Preset Data]\r\nIterations=5\r\n");
        ASSERT_TRUE(f.resize(qint64(64) << 20));
    }
    EXPECT_FALSE(LoadDeconvolutionPreset(QString(), huge, mine));
    // Gives an empty name without a message: the boxes expected below are the four failed loads
    // and nothing for this call.
    EXPECT_TRUE(ReadPresetName(huge).isEmpty());
    // A successful load sets every field, a failed one none, so the caller can go on using its
    // preset.
    EXPECT_EQ(mine.PresetName, QStringLiteral("mine"));
    EXPECT_EQ(mine.Iterations, 77);
    TMultiscalePreset ms;
    ms.StepSize = 9;
    EXPECT_FALSE(LoadMultiscalePreset(QString(), tmp.filePath(QStringLiteral("gone.op2")), ms));
    EXPECT_EQ(ms.StepSize, 9);
    EXPECT_EQ(log.boxes(), QStringList({QStringLiteral("Could not load preset: ") + tmp.filePath(QStringLiteral("gone.op1")),
                                        QStringLiteral("Could not load preset: ") + tmp.filePath(QStringLiteral("d.op1")),
                                        QStringLiteral("Could not load preset: ") + huge,
                                        QStringLiteral("Could not load preset: ") + tmp.filePath(QStringLiteral("gone.op2"))}));
    EXPECT_EQ(ReadPresetName(tmp.filePath(QStringLiteral("gone.op1"))), QString());
}

TEST_F(Presets, DeleteReportsWhetherTheFileIsGone)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("x.op1"));
    writeFile(file, "[Preset Name]\r\nName=x\r\n");
    // Zero means the file is no longer there, so deleting it a second time also gives 0. A folder
    // of that name stays in place and gives -1.
    EXPECT_EQ(DeletePreset(file), 0);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(DeletePreset(file), 0);
    QDir(tmp.path()).mkpath(QStringLiteral("dir.op1"));
    EXPECT_EQ(DeletePreset(tmp.filePath(QStringLiteral("dir.op1"))), -1);
}

} // namespace
