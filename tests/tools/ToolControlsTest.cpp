// The shared pieces of the tool dialogs: the track/edit pairing.
#include "common/DialogDriving.h"
#include "tools/common/ToolControls.h"
#include "widgets/NumEdit.h"

#include <QSlider>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using oi::tooldlg::TEditCommit;

enum class TAction { MoveTrack, CommitEdit };

struct PairingCase
{
    const char *Name;
    TEditCommit Commit;
    TAction Action;
    const char *Input; // the track position, or the text committed
    const char *Text;  // the edit's text afterwards
    int Position;      // the track's position afterwards
    int HandlerRuns;   // how often the dialog's own track handler ran
};

} // namespace

// A track 0..50 and its edit, both at 10, paired either way; the dialog's own
// valueChanged handler counts its runs.
TEST(ToolControls, PairingOfATrackAndItsEdit)
{
    const PairingCase cases[] = {
        {"runs, track moved", TEditCommit::RunsTrackHandler, TAction::MoveTrack, "7", "7", 7, 1},
        {"runs, 12.34 committed", TEditCommit::RunsTrackHandler, TAction::CommitEdit, "12.34", "12", 12, 1},
        {"runs, track's own value committed", TEditCommit::RunsTrackHandler, TAction::CommitEdit, "10", "10", 10, 0},
        // The position does not change, so nothing writes the rounded value back.
        {"runs, 10.4 committed", TEditCommit::RunsTrackHandler, TAction::CommitEdit, "10.4", "10.4", 10, 0},
        {"blocked, track moved", TEditCommit::BlocksTrackHandler, TAction::MoveTrack, "7", "7", 7, 1},
        {"blocked, 12.34 committed", TEditCommit::BlocksTrackHandler, TAction::CommitEdit, "12.34", "12.34", 12, 0},
        {"blocked, track's own value committed", TEditCommit::BlocksTrackHandler, TAction::CommitEdit, "10", "10",
         10, 0},
    };
    for (const PairingCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget owner;
        QSlider *track = oi::tooldlg::trackBar(&owner, "trkValue", 0, 50, 5, 10);
        TNumEdit *edit = oi::tooldlg::numEdit(&owner, "edtValue", 0, 50, 1, 10);
        oi::tooldlg::pairTrackAndEdit(&owner, track, edit, c.Commit);
        int runs = 0;
        QObject::connect(track, &QSlider::valueChanged, &owner, [&runs](int) { ++runs; });
        owner.show();
        if (c.Action == TAction::MoveTrack)
            track->setValue(QString::fromLatin1(c.Input).toInt());
        else
            oitest::commit(edit, QString::fromLatin1(c.Input));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.Text));
        EXPECT_EQ(track->value(), c.Position);
        EXPECT_EQ(runs, c.HandlerRuns);
    }
}
