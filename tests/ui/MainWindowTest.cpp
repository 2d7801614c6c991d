/*
 * Checks the main window together with its log and progress windows: the texts at start, the
 * adjustment panels, the File menu and the reaction to broadcast messages. The window tests each
 * build their own ProgramWindows and read the public widgets of the main or progress window.
 * Broadcasts take effect through the event loop, so a test waits with waitUntil, or pumps events
 * when no change is expected, before it reads the result. The last two tests need no program
 * window: one runs throwing functions through runGuarded under a log capture, the other switches a
 * small action list and widget tree.
 */
#include "MainWindowFixture.h"
#include "core/Logging.h"
#include "ui/main/ActionList.h"
#include "ui/main/CollapsiblePanel.h"
#include "ui/main/Enabler.h"
#include "ui/main/OIApplication.h"
#include "ui/main/PaintBox.h"
#include <QAction>
#include <QScrollBar>
#include <QStyle>
#include <QDate>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

using oitest::ProgramWindows;

TEST(MainWindow, StartShowsWelcomeAndLogsTheStartLines)
{
    ProgramWindows w;
    // Other code reaches the window through the global frmMain, so it has to point at the
    // fixture's window.
    EXPECT_EQ(frmMain, w.main.get());
    w.show();
    TfrmMain &m = *w.main;
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Ondrel Image"));
    EXPECT_EQ(m.lblFileName->text(), QStringLiteral("Welcome to Ondrel Image!"));
    EXPECT_EQ(m.lblZoom->text(), QStringLiteral("Zoom: 100%"));
    EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Status: idle"));
    EXPECT_FALSE(m.pntPaintBox->isEnabled());
    EXPECT_TRUE(m.CurrentFileName.isEmpty());

    const QStringList texts = w.logTexts();
    // An ASSERT, since the lines below index the first three entries; further log lines may follow
    // them.
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts[0], QStringLiteral("Ondrel Image started."));
    EXPECT_EQ(texts[1], QStringLiteral("Date started: ") + QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("Windows version: ")));
    // The version differs between machines, so the test only requires that some text follows the
    // prefix.
    EXPECT_GT(texts[2].size(), QStringLiteral("Windows version: ").size());

    // The progress window exists, is never shown and keeps nothing alive.
    EXPECT_EQ(frmProgress, w.progress.get());
    EXPECT_EQ(w.progress->windowTitle(), QStringLiteral("Progress"));
    EXPECT_EQ(w.progress->Target, nullptr);
    EXPECT_FALSE(w.progress->isVisible());
    EXPECT_FALSE(w.progress->testAttribute(Qt::WA_QuitOnClose));
}

TEST(MainWindow, AdjustmentsColumnHoldsTheNineCategoryPanels)
{
    ProgramWindows w;
    w.show();
    TfrmMain &m = *w.main;
    struct Row { oi::CollapsiblePanel *panel; const char *name; const char *caption; bool collapsed; };
    // The rows stand in the column's order, because row i is compared with panel i. The first five
    // panels start open and the last four collapsed; a new or moved panel needs its row here and
    // the count below changed.
    const Row rows[] = {
        {m.cpnApply, "cpnApply", "Actions", false},       {m.cpnLevels, "cpnLevels", "Levels", false},
        {m.cpnBriConExp, "cpnBriConExp", "Light", false}, {m.pnlColor, "pnlColor", "Color", false},
        {m.pnlTone, "pnlTone", "Tone", false},            {m.pnlContrast, "pnlContrast", "Contrast", true},
        {m.pnlStatistics, "pnlStatistics", "Statistics", true},
        {m.pnlPixelInfo, "pnlPixelInfo", "Pixel Information", true},
        {m.pnlMetadata, "pnlMetadata", "Metadata", true},
    };
    const QList<oi::CollapsiblePanel *> inOrder = m.cpgAdjustment->panels();
    ASSERT_EQ(inOrder.size(), 9);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(inOrder[i], rows[i].panel);
        EXPECT_EQ(rows[i].panel->objectName(), QLatin1String(rows[i].name));
        EXPECT_EQ(rows[i].panel->caption(), QLatin1String(rows[i].caption));
        EXPECT_EQ(rows[i].panel->isCollapsed(), rows[i].collapsed);
        EXPECT_EQ(rows[i].panel->headerHeight(), 26);
    }
    // 289, plus a scroll bar's width while the panels need one.
    const int bar = m.cpgAdjustment->verticalScrollBar()->isVisible()
                        ? m.style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                        : 0;
    // With a 17 pixel scroll bar showing, for example, the column is 289 + 17 = 306 wide, so the
    // panels keep their full width beside the bar.
    EXPECT_EQ(m.pnlMasterAdjustments->width(), 289 + bar);
    EXPECT_FALSE(m.AdjustmentsDockedRight());
    EXPECT_TRUE(m.AdjustmentsVisible());

    // A click on a header collapses or expands its panel.
    QSignalSpy spy(m.cpnLevels, &oi::CollapsiblePanel::collapsedChanged);
    // The point (40, 10) lies inside the 26 pixel header, so the same click hits the header
    // whether the panel is open or collapsed.
    QTest::mouseClick(m.cpnLevels, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_TRUE(m.cpnLevels->isCollapsed());
    // A collapsed panel shrinks to its header alone, hence the same 26 as headerHeight() above.
    EXPECT_EQ(m.cpnLevels->height(), 26);
    QTest::mouseClick(m.cpnLevels, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_FALSE(m.cpnLevels->isCollapsed());
    // One signal for each of the two clicks; a repeated or missing notification changes the count.
    EXPECT_EQ(spy.count(), 2);
}

TEST(MainWindow, LogAndExitActionsAndTheFileMenu)
{
    ProgramWindows w;
    w.show();
    TfrmMain &m = *w.main;
    EXPECT_EQ(m.acnViewLog->text(), QStringLiteral("&Log..."));
    EXPECT_EQ(m.acnViewLog->toolTip(), QStringLiteral("Log"));
    EXPECT_EQ(m.acnViewLog->statusTip(), QStringLiteral("View the Ondrel Image log"));
    EXPECT_EQ(m.acnFileExit->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(m.acnFileExit->statusTip(), QStringLiteral("Exit this application"));
    EXPECT_TRUE(m.acnViewLog->isEnabled());
    EXPECT_TRUE(m.acnFileExit->isEnabled());
    EXPECT_FALSE(m.acnEditUndo->isEnabled());
    EXPECT_FALSE(m.acnEditClearUndo->isEnabled());
    EXPECT_EQ(m.aclActions->Find(QStringLiteral("acnViewLog")), m.acnViewLog);

    const QList<QAction *> file = m.mnuFile->actions();
    // Separators and the submenu count as entries too, so the eleven are made up of six commands,
    // four separators and Recent Files. The fixed indexes below depend on this order.
    ASSERT_EQ(file.size(), 11);
    EXPECT_EQ(file[4]->menu(), m.mnuFileRecentFiles);
    EXPECT_EQ(file[4]->text(), QStringLiteral("Recent Files"));
    EXPECT_TRUE(file[9]->isSeparator());
    EXPECT_EQ(file[10], m.acnFileExit);
    EXPECT_TRUE(m.mnuView->actions().contains(m.acnViewLog));

    EXPECT_FALSE(w.log->isVisible());
    m.acnViewLog->trigger();
    EXPECT_TRUE(w.log->isVisible());
}

TEST(MainWindow, UndoStateAndProgressMessages)
{
    ProgramWindows w;
    w.show();
    TfrmMain &m = *w.main;
    // The two arguments 1, 1 switch Undo and Clear Undo on and 0, 0 switches them off. The test
    // waits for Undo to change and then reads Clear Undo, so one message has to drive both
    // actions.
    oi::BroadcastMessage(oi::WM_UNDO_STATE_CHANGED, 1, 1);
    ASSERT_TRUE(oitest::waitUntil([&] { return m.acnEditUndo->isEnabled(); }));
    EXPECT_TRUE(m.acnEditClearUndo->isEnabled());
    oi::BroadcastMessage(oi::WM_UNDO_STATE_CHANGED, 0, 0);
    ASSERT_TRUE(oitest::waitUntil([&] { return !m.acnEditUndo->isEnabled(); }));
    EXPECT_FALSE(m.acnEditClearUndo->isEnabled());

    // The first argument is the percentage that appears in the status text.
    oi::BroadcastMessage(oi::WM_WORK_PROGRESS, 42, 0);
    ASSERT_TRUE(oitest::waitUntil([&] { return m.lblStatus->text() == QStringLiteral("Working: 42% done"); }));
    oi::BroadcastMessage(oi::WM_RESERVED_MAIN, 0, 0);
    // No change is expected from the reserved message, so there is nothing to wait for; the
    // pending events are run once and the earlier text must still stand.
    QCoreApplication::processEvents();
    EXPECT_EQ(m.lblStatus->text(), QStringLiteral("Working: 42% done"));
}

TEST(MainWindow, ProgressWindowFollowsTheWaveletMessages)
{
    ProgramWindows w;
    TfrmProgress &p = *w.progress;
    EXPECT_EQ(p.windowTitle(), QStringLiteral("Progress"));
    EXPECT_EQ(p.size(), QSize(345, 90));
    EXPECT_FALSE(p.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(p.lblStatus->text(), QStringLiteral("Processing. Please wait..."));
    // The window handles messages while hidden: show() has not been called, yet the bar has to
    // reach 45.
    oi::BroadcastMessage(oi::WM_WAVELET_PROGRESS, 45, 0);
    ASSERT_TRUE(oitest::waitUntil([&] { return p.pgbProgress->value() == 45; }));
    EXPECT_FALSE(p.isVisible());
    // Layers ready: the result becomes OK; the window neither shows nor closes.
    oi::BroadcastMessage(oi::WM_WAVELET_LAYERS_READY, 0, 0);
    ASSERT_TRUE(oitest::waitUntil([&] { return p.result() == QDialog::Accepted; }));
    EXPECT_FALSE(p.isVisible());
    // Shown without a Target (nothing sets one), it starts nothing.
    p.show();
    // Runs whatever showing the window may have queued; had that work finished or closed the
    // window, the next check would fail.
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.isVisible());
    p.hide();
}

TEST(MainWindow, ExceptionsInEventHandlersAreLoggedNotThrown)
{
    oitest::LogCapture cap;
    EXPECT_FALSE(oi::runGuarded([]() -> bool { throw std::runtime_error("boom"); }));
    // An int is not a std::exception and carries no message, so for this case only the prefix of
    // the logged line is checked below.
    EXPECT_FALSE(oi::runGuarded([]() -> bool { throw 7; }));
    EXPECT_TRUE(oi::runGuarded([] { return true; }));
    // Three calls but two lines: the call that returns normally logs nothing and hands back its
    // own result.
    ASSERT_EQ(cap.lines().size(), 2);
    EXPECT_EQ(cap.lines()[0], QStringLiteral("ERROR: boom"));
    EXPECT_TRUE(cap.lines()[1].startsWith(QStringLiteral("ERROR: ")));
    EXPECT_TRUE(cap.boxes().isEmpty());
}

TEST(Enabler, ImageActionsAndTheControlTreeSwitchTogether)
{
    TActionList list;
    // The two actions differ in their tag, 1 here and 0 below, and both start disabled. Only the
    // tag decides which one EnableImageActions turns on.
    QAction *image = list.Add(QStringLiteral("acnA"), QStringLiteral("Image"), QStringLiteral("A"), 1, false);
    QAction *always = list.Add(QStringLiteral("acnB"), QStringLiteral("File"), QStringLiteral("B"), 0, false);
    QWidget panel;
    // Each widget is deleted by its parent, so destroying panel at the end of the test removes the
    // whole tree.
    auto *child = new QWidget(&panel);
    auto *grandchild = new QPushButton(child);
    // Both are disabled explicitly, because Qt does not re-enable such a widget when its parent is
    // enabled. The checks below therefore pass only if EnableImageActions visits the descendants,
    // down to the grandchild.
    child->setEnabled(false);
    grandchild->setEnabled(false);
    panel.setEnabled(false);

    EnableImageActions(&list, &panel);
    EXPECT_TRUE(image->isEnabled());
    EXPECT_FALSE(always->isEnabled());
    EXPECT_TRUE(panel.isEnabled());
    EXPECT_TRUE(child->isEnabled());
    EXPECT_TRUE(grandchild->isEnabled());

    DisableImageActions(&list, &panel);
    EXPECT_FALSE(image->isEnabled());
    EXPECT_FALSE(grandchild->isEnabled());
    EXPECT_TRUE(grandchild->testAttribute(Qt::WA_ForceDisabled)); // disabled itself, not only through its parent
}
