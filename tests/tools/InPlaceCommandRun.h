#pragma once
// One in-place tool run through its main-window command on a generated
// picture: the first preview, a control changed by the test, OK, and when
// asked, Cancel as soon as the full run reports its first progress.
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

struct CommandRun
{
    std::vector<float> Before; // the image before the command
    int StartRow = -1;         // the dialog's PreviewStartRow
    bool Driven = false;       // the dialog was found and driven to OK
};

// Opens a W x H picture in w, runs the command of Tool, calls Change on its
// dialog once the first preview is done, waits for the preview, then OK;
// with Cancel, Cancel follows the first WM_WORK_PROGRESS of the full run.
// Rec records the messages from OK on. Returns once the dialog has ended.
inline CommandRun runInPlaceCommand(ProgramWindows &w, TToolId Tool, int W, int H, bool Cancel,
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
        if (Cancel) {
            ASSERT_TRUE(waitUntil([&] { return !Rec.of(oi::WM_WORK_PROGRESS).empty(); }, 20000));
            d->btnCancel->click();
        }
    });
    m.ToolAction(Tool)->trigger();
    return run;
}

// What one command run leaves for its checks: the program's windows, the
// captured log, the messages from OK on, and the run itself.
struct CommandSession
{
    bool Cancel = false;
    ProgramWindows w;
    LogCapture log;
    MessageRecorder rec;
    CommandRun run;
};

// Runs Tool's command twice: to OK on a 30 x 300 picture, then with Cancel
// during the full run on a 4800 x 4800 one (long enough to be caught);
// Check looks at each session before its windows go.
inline void okThenCancelDuringTheFullRun(TToolId Tool,
                                         const std::function<void(oi::inplace::TInPlaceToolDialog &)> &Change,
                                         const std::function<void(CommandSession &)> &Check)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "ok");
        CommandSession s;
        s.Cancel = cancel;
        s.run = runInPlaceCommand(s.w, Tool, cancel ? 4800 : 30, cancel ? 4800 : 300, cancel, Change, s.rec);
        Check(s);
    }
}

} // namespace oitest
