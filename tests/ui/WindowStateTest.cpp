#include "MainWindowFixture.h"
#include "ui/main/CollapsiblePanel.h"
#include "ui/main/WindowState.h"
#include <QGuiApplication>
#include <QScreen>

using oitest::ProgramWindows;
using oitest::storeSetting;
using oitest::storedSetting;

TEST(WindowState, ClampIsAPureRuleOnTheScreenSize)
{
    struct Case { QPoint in; QSize screen; QPoint out; };
    const Case cases[] = {
        {{5000, 20}, {1920, 1080}, {10, 20}},
        {{1910, 20}, {1920, 1080}, {1910, 20}},
        {{1911, 20}, {1920, 1080}, {10, 20}},
        {{30, 1070}, {1920, 1080}, {30, 1070}},
        {{30, 1071}, {1920, 1080}, {30, 10}},
        {{-50, -50}, {1920, 1080}, {-50, -50}},
        {{5000, 5000}, {800, 600}, {10, 10}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(oi::ClampWindowPosition(c.in, c.screen), c.out) << c.in.x() << "," << c.in.y();
}

TEST(WindowState, FirstRunOpensMaximizedWithThePanelsAsDesigned)
{
    ProgramWindows w;
    w.show();
    TfrmMain &m = *w.main;
    EXPECT_TRUE(m.isMaximized());
    EXPECT_EQ(m.normalGeometry().size(), QSize(800, 600));
    EXPECT_TRUE(m.pnlContrast->isCollapsed());
    EXPECT_TRUE(m.pnlStatistics->isCollapsed());
    EXPECT_TRUE(m.pnlPixelInfo->isCollapsed());
    EXPECT_TRUE(m.pnlMetadata->isCollapsed());
    EXPECT_FALSE(m.cpnApply->isCollapsed());
    EXPECT_FALSE(m.pnlTone->isCollapsed());
    EXPECT_FALSE(m.AdjustmentsDockedRight());
    EXPECT_TRUE(m.AdjustmentsVisible());
    EXPECT_FALSE(w.logTexts().contains(QStringLiteral("ERROR: Could not read window state from registry.")));
}

// Each row: what is stored before the start, and what the window shows.
TEST(WindowState, StoredValuesAreRestoredAndBadOnesAreHandled)
{
    const QString readFailure = QStringLiteral("ERROR: Could not read window state from registry.");
    const int screenW = QGuiApplication::primaryScreen()->geometry().width();
    struct Case {
        const char *what;
        QList<QPair<const char *, QVariant>> stored;
        std::function<void(TfrmMain &)> check;
        bool failureLine;
    };
    const QList<QPair<const char *, QVariant>> normal = {
        {"MainWindowMaximized", 0}, {"MainWindowTop", 30}, {"MainWindowLeft", 20},
        {"MainWindowWidth", 700}, {"MainWindowHeight", 500}};
    auto with = [&](QList<QPair<const char *, QVariant>> extra) { return normal + extra; };
    const std::vector<Case> cases = {
        {"restores bounds", normal, [](TfrmMain &m) {
             EXPECT_FALSE(m.isMaximized());
             EXPECT_EQ(m.pos(), QPoint(20, 30));
             EXPECT_EQ(m.size(), QSize(700, 500));
         }, false},
        {"key without ContrastCollapsed shows Contrast expanded", with({{"ApplyCollapsed", 1}}), [](TfrmMain &m) {
             EXPECT_FALSE(m.pnlContrast->isCollapsed());
             EXPECT_TRUE(m.cpnApply->isCollapsed());
             EXPECT_TRUE(m.pnlStatistics->isCollapsed());
         }, false},
        {"every panel from its value", with({{"StatisticsCollapsed", 0}, {"ToneCollapsed", 1}, {"MetadataCollapsed", 0}}),
         [](TfrmMain &m) {
             EXPECT_FALSE(m.pnlStatistics->isCollapsed());
             EXPECT_TRUE(m.pnlTone->isCollapsed());
             EXPECT_FALSE(m.pnlMetadata->isCollapsed());
             EXPECT_TRUE(m.pnlPixelInfo->isCollapsed());
         }, false},
        {"column docked right and hidden", with({{"AdjustmentWindowPos", 1}, {"AdjustmentWindowVisible", 0}}),
         [](TfrmMain &m) {
             EXPECT_TRUE(m.AdjustmentsDockedRight());
             EXPECT_FALSE(m.AdjustmentsVisible());
         }, false},
        {"AdjustmentWindowPos 7 leaves the column", with({{"AdjustmentWindowPos", 7}}), [](TfrmMain &m) {
             EXPECT_FALSE(m.AdjustmentsDockedRight());
             EXPECT_TRUE(m.AdjustmentsVisible());
         }, false},
        {"left beyond the screen comes back to 10", with({{"MainWindowLeft", 5000}}), [](TfrmMain &m) {
             EXPECT_EQ(m.x(), 10);
             EXPECT_EQ(m.y(), 30);
         }, false},
        {"left at the screen width minus 10 stays", with({{"MainWindowLeft", screenW - 10}}),
         [screenW](TfrmMain &m) { EXPECT_EQ(m.x(), screenW - 10); }, false},
        {"a word as the width stops loading, start-up goes on", with({{"MainWindowWidth", QStringLiteral("wide")}}),
         [](TfrmMain &m) {
             EXPECT_EQ(m.pos(), QPoint(20, 30)); // applied before the failure
             EXPECT_NE(m.height(), 500);         // never reached
             EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Status: idle"));
         }, true},
        {"left beyond the screen and then a word as the width: still back to 10",
         with({{"MainWindowLeft", 5000}, {"MainWindowWidth", QStringLiteral("wide")}}), [](TfrmMain &m) {
             EXPECT_EQ(m.x(), 10);
             EXPECT_EQ(m.y(), 30);
         }, true},
        {"a word as a panel flag", {{"ApplyCollapsed", QStringLiteral("yes")}}, [](TfrmMain &m) {
             EXPECT_FALSE(m.cpnApply->isCollapsed());
         }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        oi::registrySettings()->clear();
        for (const auto &kv : c.stored)
            storeSetting(kv.first, kv.second);
        ProgramWindows w;
        w.show();
        c.check(*w.main);
        EXPECT_EQ(w.logTexts().contains(readFailure), c.failureLine);
    }
}

TEST(WindowState, CloseWritesPanelsAndBoundsOfANormalWindow)
{
    storeSetting("MainWindowMaximized", 0);
    ProgramWindows w;
    w.show();
    TfrmMain &m = *w.main;
    m.setGeometry(40, 50, 640, 480);
    m.pnlContrast->setCollapsed(false);
    m.cpnLevels->setCollapsed(true);
    m.SetAdjustmentsDock(true);
    const QPoint pos = m.pos();
    m.close();

    EXPECT_EQ(storedSetting("MainWindowMaximized").toInt(), 0);
    EXPECT_EQ(storedSetting("MainWindowLeft").toInt(), pos.x());
    EXPECT_EQ(storedSetting("MainWindowTop").toInt(), pos.y());
    EXPECT_EQ(storedSetting("MainWindowWidth").toInt(), 640);
    EXPECT_EQ(storedSetting("MainWindowHeight").toInt(), 480);
    EXPECT_EQ(storedSetting("ContrastCollapsed").toInt(), 0);
    EXPECT_EQ(storedSetting("LevelsCollapsed").toInt(), 1);
    EXPECT_EQ(storedSetting("StatisticsCollapsed").toInt(), 1);
    EXPECT_EQ(storedSetting("AdjustmentWindowPos").toInt(), 1);
    EXPECT_EQ(storedSetting("AdjustmentWindowVisible").toInt(), 1);

    // The next start restores them.
    ProgramWindows again;
    again.show();
    EXPECT_FALSE(again.main->isMaximized());
    EXPECT_EQ(again.main->size(), QSize(640, 480));
    EXPECT_FALSE(again.main->pnlContrast->isCollapsed());
    EXPECT_TRUE(again.main->cpnLevels->isCollapsed());
    EXPECT_TRUE(again.main->AdjustmentsDockedRight());
}

TEST(WindowState, CloseWhileMaximizedLeavesTheStoredBounds)
{
    storeSetting("MainWindowTop", 33);
    storeSetting("MainWindowLeft", 44);
    storeSetting("MainWindowWidth", 555);
    storeSetting("MainWindowHeight", 366);
    storeSetting("MainWindowMaximized", 1);
    ProgramWindows w;
    w.show();
    ASSERT_TRUE(w.main->isMaximized());
    w.main->close();
    EXPECT_EQ(storedSetting("MainWindowMaximized").toInt(), 1);
    EXPECT_EQ(storedSetting("MainWindowTop").toInt(), 33);
    EXPECT_EQ(storedSetting("MainWindowLeft").toInt(), 44);
    EXPECT_EQ(storedSetting("MainWindowWidth").toInt(), 555);
    EXPECT_EQ(storedSetting("MainWindowHeight").toInt(), 366);
}

TEST(WindowState, ExitPathWritesTheRecentFilesOnly)
{
    QTemporaryDir dir;
    const QString png = oitest::writeTestPng(dir, QStringLiteral("exit.png"));
    {
        ProgramWindows w;
        w.show();
        w.main->OpenImageFile(png);
        w.main->pnlContrast->setCollapsed(false);
        w.main->acnFileExit->trigger(); // ends the loop; the window is then destroyed
    }
    EXPECT_EQ(storedSetting("MRU1").toString(), png);
    EXPECT_FALSE(storedSetting("MainWindowMaximized").isValid());
    EXPECT_FALSE(storedSetting("ContrastCollapsed").isValid());
}
