#pragma once
// One in-place tool run through its main-window command on a generated
// picture: the first preview, a control changed by the test, OK, and when
// asked, Cancel: once the full run has reported its first progress while a
// gate holds the rest of it, or once the run has ended but before the
// dialog has seen its done message.
#include "GatedInPlaceWorker.h"
#include "common/MessageRecorder.h"
#include "common/TestSupport.h"
#include "tools/common/InPlaceToolDialog.h"
#include "ui/CommandTestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace oitest {

// How the command's dialog ends after OK.
enum class CommandEnd {
    Ok,             // the full run's own done message closes it
    CancelHeld,     // Cancel after the first progress, the run held (a gated dialog)
    CancelAfterRun, // Cancel after the run has ended, its done message still queued
};

struct CommandRun
{
    std::vector<float> Before; // the image before the command
    int StartRow = -1;         // the dialog's PreviewStartRow
    bool Driven = false;       // the dialog was found and driven to OK
};

// Opens a W x H picture in w, runs the command of Tool, calls Change on its
// dialog once the first preview is done, waits for the preview, then OK and
// ends as End says (CancelHeld needs a dialog whose worker holds the run,
// see withGatedDialog). Rec records the messages from OK on. Returns once
// the dialog has ended and every message posted until then has been
// delivered.
inline CommandRun runInPlaceCommand(ProgramWindows &w, TToolId Tool, int W, int H, CommandEnd End,
                                    const std::function<void(oi::inplace::TInPlaceToolDialog &)> &Change,
                                    MessageRecorder &Rec)
{
    CommandRun run;
    w.show();
    QTemporaryDir dir;
    w.main->OpenImageFile(writeTestPng(dir, QStringLiteral("p.png"), W, H));
    TfrmMain &m = *w.main;
    EXPECT_TRUE(m.ImageContainer->HasPixels());
    EXPECT_TRUE(waitUntil([&] { return m.AdjustmentWorkerIdle(); }, 20000));
    run.Before = pixels(*m.ImageContainer);
    QTimer::singleShot(0, [&] {
        CloseModalOnFailure guard;
        auto *d = dynamic_cast<oi::inplace::TInPlaceToolDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        run.StartRow = d->PreviewStartRow;
        ASSERT_TRUE(waitUntil([&] { return d->WorkerBase() && d->WorkerBase()->Idle(); }, 20000));
        Change(*d);
        ASSERT_TRUE(waitUntil([&] { return d->WorkerBase()->Idle(); }, 20000));
        run.Driven = true;
        Rec.received.clear();
        d->btnOK->click();
        if (End == CommandEnd::CancelHeld) {
            ASSERT_TRUE(waitUntil([&] { return !Rec.of(oi::WM_WORK_PROGRESS).empty(); }, 20000));
            d->btnCancel->click();
        } else if (End == CommandEnd::CancelAfterRun) {
            // Without handling events: the done message stays queued.
            ASSERT_TRUE(d->WorkerBase()->WaitIdle(20000));
            d->btnCancel->click();
        }
    });
    m.ToolAction(Tool)->trigger();
    // The worker was joined when the dialog closed: whatever it posted is
    // in the queue now.
    QCoreApplication::sendPostedEvents();
    return run;
}

// The program's tool dialogs, with Tool's made as Gated (a
// GatedInPlaceDialog) that holds its full run after HoldAfterRow.
template <class Gated> ToolDialogSet withGatedDialog(TToolId Tool, int HoldAfterRow)
{
    return replacingDialog<oi::inplace::TInPlaceToolDialog>(
        Tool, [HoldAfterRow](QWidget *owner) { return std::make_unique<Gated>(HoldAfterRow, owner); });
}

// What one command run leaves for its checks: the program's windows, the
// captured log, the messages from OK on, and the run itself.
struct CommandSession
{
    bool Cancel = false;
    bool RunEnded = false; // Cancel came after the run had ended (its done was posted)
    ProgramWindows w;
    LogCapture log;
    MessageRecorder rec;
    CommandRun run;
};

// Runs Tool's command three times on a 30 x 300 picture: to OK with the
// real dialog; with Cancel during the full run of Gated (a
// GatedInPlaceDialog of the tool), whose worker holds every block of rows
// after HoldAfterRow, a row with a progress value, until Cancel stops it;
// and with Cancel once the real dialog's run has ended, before its done
// message is handled (the image must come back from the snapshot). Check
// looks at each session before its windows go.
template <class Gated>
void okThenCancelDuringTheFullRun(TToolId Tool, int HoldAfterRow,
                                  const std::function<void(oi::inplace::TInPlaceToolDialog &)> &Change,
                                  const std::function<void(CommandSession &)> &Check)
{
    for (CommandEnd end : {CommandEnd::Ok, CommandEnd::CancelHeld, CommandEnd::CancelAfterRun}) {
        SCOPED_TRACE(end == CommandEnd::Ok ? "ok" : end == CommandEnd::CancelHeld ? "cancel, held" : "cancel, ended");
        CommandSession s;
        s.Cancel = end != CommandEnd::Ok;
        s.RunEnded = end == CommandEnd::CancelAfterRun;
        if (end == CommandEnd::CancelHeld)
            s.w.main->SetToolDialogs(withGatedDialog<Gated>(Tool, HoldAfterRow));
        s.run = runInPlaceCommand(s.w, Tool, 30, 300, end, Change, s.rec);
        Check(s);
    }
}

} // namespace oitest
