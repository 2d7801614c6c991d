#include "common/TestSupport.h"
#include "core/Logging.h"
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <thread>

TEST(Logging, BoxOnlyWhenAskedAndWithoutTimeStamp)
{
    QStringList lines, boxes;
    oi::setLogSink([&](const QString &line, const QString &text) {
        lines << line;
        EXPECT_TRUE(line.endsWith(QLatin1Char(' ') + text));
        EXPECT_EQ(line.left(line.size() - text.size() - 1).count(QLatin1Char(':')), 2);
    });
    oi::setErrorBoxPresenter([&](const QString &text) { boxes << text; });
    LogError(QStringLiteral("ERROR: quiet"), false);
    LogError(QStringLiteral("ERROR: loud"), true);
    ShowErrorBox(QStringLiteral("only a box"));
    LogMessage(QStringLiteral("plain"));
    oi::setLogSink(nullptr);
    oi::setErrorBoxPresenter(nullptr);
    EXPECT_EQ(lines.size(), 3);
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("ERROR: loud"), QStringLiteral("only a box")}));
}

TEST(Logging, FaultsInTheSinkStayInside)
{
    oi::setLogSink([](const QString &, const QString &) { throw 1; });
    oi::setErrorBoxPresenter([](const QString &) { throw 2; });
    LogMessage(QStringLiteral("a"));
    LogError(QStringLiteral("b"), true);
    ShowErrorBox(QStringLiteral("c"));
    // From a worker the calls run later in the event loop: still contained.
    std::thread worker([] {
        LogMessage(QStringLiteral("d"));
        LogError(QStringLiteral("e"), true);
        ShowErrorBox(QStringLiteral("f"));
    });
    worker.join();
    QCoreApplication::processEvents();
    oi::setLogSink(nullptr);
    oi::setErrorBoxPresenter(nullptr);
    SUCCEED();
}
