/*
 * Exercises the broadcasts that worker threads send to receivers on the GUI thread, and the log
 * calls that are handed over in a similar way. Where the moment of delivery matters, a test posts
 * from a std::thread, joins it, and only then runs the event loop through waitUntil or
 * processEvents, so the state between posting and delivery is under its control. CountingForm
 * plays the window: it holds its own registration and counts into a shared atomic that can still
 * be read once the form is gone.
 */
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "core/Logging.h"
#include "platform/Messaging.h"

#include <QCoreApplication>
#include <QLocale>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using oitest::MessageRecorder;
using oitest::ReceivedMessage;

namespace {

// A hidden top-level form that counts what reaches it through a counter that
// outlives the form.
class CountingForm : public QWidget
{
public:
    // Members initialise in declaration order, so the counter is in place before the registration
    // makes this form a receiver.
    explicit CountingForm(std::shared_ptr<std::atomic<int>> counter) : m_counter(std::move(counter)), m_registration(this) {}

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == oi::OIMessageEvent::eventType()) {
            ++*m_counter;
            return true;
        }
        return QWidget::event(e);
    }

private:
    std::shared_ptr<std::atomic<int>> m_counter;
    oi::MessageReceiverRegistration m_registration; // last: unregisters first
};

} // namespace

TEST(Messaging, IdentifiersAndEventType)
{
    EXPECT_EQ(oi::WM_APP, 0x8000u);
    struct { uint32_t id; uint32_t offset; } table[] = {
        {oi::WM_DISPLAY_BITMAP_CREATED, 1}, {oi::WM_ADJUST_PREVIEW_DONE, 2}, {oi::WM_UNDO_STATE_CHANGED, 4},
        {oi::WM_REDRAW_DISPLAY, 15},        {oi::WM_CONVOLUTION_DONE, 20},   {oi::WM_SHOW_ORIGINAL, 33},
        {oi::WM_DECONV_STAGE, 37},          {oi::WM_MS_CONTRAST_PROGRESS, 54}, {oi::WM_SHAKE_STAGE, 74},
        {oi::WM_LENS_CORRECTION_DONE, 84},  {oi::WM_RESERVED_MAIN, 254},     {oi::WM_WORK_PROGRESS, 255},
    };
    // Each identifier is the base plus its offset: WM_WORK_PROGRESS is 0x8000 + 255 = 0x80FF.
    for (auto t : table)
        EXPECT_EQ(t.id, 0x8000u + t.offset);
    const QEvent::Type type = oi::OIMessageEvent::eventType();
    EXPECT_GE(static_cast<int>(type), static_cast<int>(QEvent::User));
    // A second call must return the same number: CountingForm asks again for every event, so a
    // type that changed between calls would never match.
    EXPECT_EQ(oi::OIMessageEvent::eventType(), type);
    oi::OIMessageEvent e(oi::WM_WORK_PROGRESS, -1, INT32_MIN);
    EXPECT_EQ(e.type(), type);
    EXPECT_EQ(e.wParam, -1);
    EXPECT_EQ(e.lParam, INT32_MIN);
}

TEST(Messaging, BroadcastFromThreadKeepsOrderAndSign)
{
    MessageRecorder a, b; // not widgets: any registered receiver gets them
    const int n = 2000;
    std::thread worker([] {
        for (int i = 0; i < n; ++i)
            oi::BroadcastMessage(oi::WM_WORK_PROGRESS, i, -1);
        oi::BroadcastMessage(oi::WM_DECONV_STAGE, INT32_MAX, INT32_MIN);
    });
    worker.join();
    // 2000 progress messages and the closing one make 2001 for each receiver; both must get the
    // full set, not a share of it.
    ASSERT_TRUE(oitest::waitUntil([&] { return a.received.size() == n + 1 && b.received.size() == n + 1; }));
    for (const MessageRecorder *r : {&a, &b}) {
        // The first parameter is the loop index, so a lost, doubled or swapped message shows at
        // the first position where it differs.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(r->received[i], (ReceivedMessage{oi::WM_WORK_PROGRESS, i, -1})) << i;
        EXPECT_EQ(r->received[n], (ReceivedMessage{oi::WM_DECONV_STAGE, INT32_MAX, INT32_MIN}));
    }
}

TEST(Messaging, HiddenFormReceivesLateAndDeadFormsDoNot)
{
    auto hiddenCount = std::make_shared<std::atomic<int>>(0);
    auto doomedCount = std::make_shared<std::atomic<int>>(0);
    auto lateCount = std::make_shared<std::atomic<int>>(0);
    auto hidden = std::make_unique<CountingForm>(hiddenCount);
    ASSERT_FALSE(hidden->isVisible());
    auto doomed = std::make_unique<CountingForm>(doomedCount);

    // Joining runs no event loop, so the message is still pending when one form is destroyed and
    // another created below.
    std::thread worker([] { oi::BroadcastMessage(oi::WM_REDRAW_DISPLAY, 0, 0); });
    worker.join();
    // Destroyed before delivery; created after the post.
    doomed.reset();
    auto late = std::make_unique<CountingForm>(lateCount);
    ASSERT_TRUE(oitest::waitUntil([&] { return hiddenCount->load() == 1; }));
    // One more round of events, so that a second delivery or a stray one to the late form would
    // show in the exact counts that follow.
    QCoreApplication::processEvents();
    EXPECT_EQ(hiddenCount->load(), 1);
    EXPECT_EQ(doomedCount->load(), 0);
    EXPECT_EQ(lateCount->load(), 0);

    // A broadcast after it exists does reach the late form.
    oi::BroadcastMessage(oi::WM_REDRAW_DISPLAY, 0, 0);
    ASSERT_TRUE(oitest::waitUntil([&] { return lateCount->load() == 1 && hiddenCount->load() == 2; }));
}

// Registration and unregistration run here against a broadcasting thread. How many messages a form
// gets depends on timing, so the test checks no count per form; it passes by getting through
// without a crash or a hang.
TEST(Messaging, FormsComeAndGoWhileAWorkerBroadcasts)
{
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread worker([&] {
        while (!stop.load()) {
            oi::BroadcastMessage(oi::WM_SHAKE_PROGRESS, posted.load(), 0);
            ++posted;
        }
    });
    // The worker raises posted after a broadcast returns, so leaving this loop means it is really
    // running before the first form appears.
    while (posted.load() == 0)
        std::this_thread::yield();
    auto counter = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 300; ++i) {
        auto f = std::make_unique<CountingForm>(counter);
        // Events run for i = 0, 3, 6 and so on, 100 of the 300 forms; the others are destroyed
        // with messages possibly still pending for them.
        if (i % 3 == 0)
            QCoreApplication::processEvents();
    }
    // Must come before the join, since the worker loops until it sees the flag.
    stop = true;
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_GT(posted.load(), 0);
}

TEST(Messaging, LoggingFromAWorkerTheGuiThreadJoinsDoesNotBlock)
{
    oitest::LogCapture log;
    std::thread worker([] {
        LogMessage(QStringLiteral("first"));
        LogError(QStringLiteral("ERROR: second"), true);
        LogError(QStringLiteral("third"), false);
        ShowErrorBox(QStringLiteral("box only"));
    });
    // The GUI thread waits for the worker without processing events, as a
    // dialog stopping its worker does; the worker must not wait for it.
    worker.join();
    EXPECT_TRUE(log.lines().isEmpty()); // handed over, not yet done
    // The second box comes from the worker's last call, so with the order kept the three lines are
    // in by then.
    ASSERT_TRUE(oitest::waitUntil([&] { return log.boxes().size() == 2; }));
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("first"), QStringLiteral("ERROR: second"), QStringLiteral("third")}));
    EXPECT_EQ(log.boxes(), (QStringList{QStringLiteral("ERROR: second"), QStringLiteral("box only")}));
}

TEST(Messaging, LogLineCarriesTimeWithoutZone)
{
    QStringList full;
    oi::setLogSink([&](const QString &line, const QString &) { full << line; });
    LogMessage(QStringLiteral("hello"));
    // The sink refers to a local list, so it is removed before the ASSERT, which may leave the
    // function early.
    oi::setLogSink(nullptr);
    ASSERT_EQ(full.size(), 1);
    EXPECT_TRUE(full[0].endsWith(QStringLiteral(" hello")));

    const QLocale saved;
    for (auto loc : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(loc);
        const QString stamp = oi::logTimeStamp();
        EXPECT_EQ(stamp.count(QLatin1Char(':')), 2) << stamp.toStdString();
        for (const char *zone : {"UTC", "GMT", "Coordinated"})
            EXPECT_FALSE(stamp.contains(QLatin1String(zone))) << stamp.toStdString();
        EXPECT_EQ(stamp, stamp.trimmed());
    }
    // The default locale belongs to the whole process; later tests would otherwise run with the
    // German one.
    QLocale::setDefault(saved);
    // Without a sink (no log window yet) lines are dropped quietly.
    LogMessage(QStringLiteral("dropped"));
    LogError(QStringLiteral("dropped too"), false);
}
