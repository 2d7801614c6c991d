#include "common/TestSupport.h"
#include "core/Logging.h"
#include "ui/main/LogForm.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>

TEST(LogForm, StartsWithTheTwoHeaderLinesAndTakesTimeStampedLines)
{
    TfrmLog log;
    EXPECT_EQ(frmLog, &log);
    EXPECT_EQ(log.windowTitle(), QStringLiteral("Ondrel Image Log"));
    EXPECT_EQ(log.size(), QSize(643, 336));
    EXPECT_EQ(log.memLog->height(), 289);
    EXPECT_TRUE(log.memLog->isReadOnly());
    EXPECT_EQ(log.btnCopy->text(), QStringLiteral("Copy"));
    EXPECT_EQ(log.btnOK->text(), QStringLiteral("OK"));
    EXPECT_LT(log.btnCopy->x(), log.btnOK->x());
    EXPECT_TRUE(log.btnOK->isDefault());
    EXPECT_FALSE(log.testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(log.windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_EQ(log.Lines(), QStringList({QStringLiteral("[Log start]"), QStringLiteral("------------")}));

    LogMessage(QStringLiteral("Successfully opened file: /tmp/a.png"));
    LogError(QStringLiteral("ERROR: something"), false);
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 4);
    // Time of day, one blank, the text; no time zone.
    const QRegularExpression stamped(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}( [AP]M)? (.*)$"));
    const auto m1 = stamped.match(lines[2]);
    ASSERT_TRUE(m1.hasMatch()) << lines[2].toStdString();
    EXPECT_EQ(m1.captured(2), QStringLiteral("Successfully opened file: /tmp/a.png"));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" ERROR: something")));
}

TEST(LogForm, LinesLoggedBeforeTheWindowExistsAreDropped)
{
    LogMessage(QStringLiteral("too early"));
    TfrmLog log;
    QCoreApplication::processEvents();
    EXPECT_EQ(log.Lines().size(), 2);
}

TEST(LogForm, LinesFromAWorkerArriveInOrderOnTheGuiThread)
{
    TfrmLog log;
    std::thread t([] {
        for (int i = 0; i < 5; ++i)
            LogMessage(QStringLiteral("worker %1").arg(i));
    });
    t.join();
    ASSERT_TRUE(oitest::waitUntil([&] { return log.Lines().size() == 7; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(log.Lines()[2 + i].endsWith(QStringLiteral("worker %1").arg(i)));
}

TEST(LogForm, CopyPutsTheWholeLogOnTheClipboardAndOkOnlyHides)
{
    TfrmLog log;
    log.show();
    log.btnCopy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[Log start]\n------------"));
    log.btnOK->click();
    EXPECT_FALSE(log.isVisible());
    EXPECT_EQ(log.Lines().size(), 2);
}

TEST(LogForm, DestroyedWindowStopsTakingLines)
{
    {
        TfrmLog log;
    }
    EXPECT_EQ(frmLog, nullptr);
    LogMessage(QStringLiteral("after the window")); // must not crash
    QCoreApplication::processEvents();
}
