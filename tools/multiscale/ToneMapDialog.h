#pragma once
// The dialog shape the multiscale tone-mapping and super contrast tools share,
// on the section-preview frame's dialog-life worker variant:
//  - one worker from show to close; showing, a click or a drag end in either
//    view compute the section's base (or layers) with the controls off, then
//    a preview processing follows by itself; a setting change reruns only the
//    processing; OK computes the whole image's base, processes it in place,
//    writes the image and closes;
//  - no presets, no batch, no "Do Preview": "Working..." and the bar lie in
//    "Preview" and show only after OK; the bar takes each progress value
//    less one, as the original did;
//  - btnBefore, the bar and its label stay usable while the controls are off;
//  - the settings: a label, a track bar and a numeric edit per row, in the
//    tool's groups in the left column. A track writes its position (or a
//    value mapped from it) into the edit; a committed edit puts the track at
//    its rounded (or mapped) value, and a track that moves runs its handler
//    again. How a track reaches the worker is its row's TTrackRun.
// A tool supplies its worker (CreateDialogWorker), its groups and rows
// (ToolControlGroups) and HandOver, which gives the worker a task on the
// frame's container with the current settings.
#include "tools/common/SectionPreviewFrame.h"
#include "tools/common/ToolControls.h"
#include "tools/multiscale/ToneMapProcess.h"

#include <functional>
#include <initializer_list>

class QGroupBox;
class QSlider;
class QVBoxLayout;
class TNumEdit;

class TToneMapDialogFrame : public TSectionPreviewFrame
{
    Q_OBJECT
public:
    // What moving a track runs.
    enum class TTrackRun {
        // A drag runs nothing until the thumb is let go, then one preview;
        // keyboard, wheel and page clicks run one at once.
        PreviewAtRelease,
        // Every change runs a preview, also during a drag, and the release
        // one more.
        PreviewWhileDragging,
        // As PreviewAtRelease, but a new base (layers) of the section; the
        // preview follows it.
        LayersAtRelease,
    };

    // OK was accepted and its run is in hand (the bar and "Working..." show).
    bool FullRunRequested() const { return FFullRun; }

protected:
    TToneMapDialogFrame(QWidget *AOwner, const QString &ObjectName, const QString &Caption, QSize ClientSize,
                        const QString &FailureText);

    // A group box in the left column holding Rows (label over track and edit).
    QGroupBox *AddSettingsGroup(const char *Name, const QString &Caption,
                                std::initializer_list<oi::tooldlg::SettingRow> Rows);
    // The layout of a group made by AddSettingsGroup, for extra controls.
    QVBoxLayout *GroupLayout(QGroupBox *Group) const;
    // Ends the left column (after the last group).
    void FinishColumn();
    // Wires a track and its edit. EditOfTrack maps a position to the edit's
    // value, TrackOfEdit a committed value to a position (defaults: the
    // position itself, the value rounded half to even).
    void PairSetting(QSlider *Track, TNumEdit *Edit, TTrackRun Run, std::function<double(int)> EditOfTrack = {},
                     std::function<int(double)> TrackOfEdit = {});

    // The worker's parameters for Task (MS_BLUR for the section job,
    // MS_PROCESS for the processing) on Source; false when there is no worker.
    virtual bool HandOver(TToneMapProcess Task, TDataContainerRGB &Source, bool Preview) = 0;

    void InitialiseTool() override;
    bool PrepareSectionJob(TDataContainerRGB &Source, bool Preview) override;
    bool PrepareProcessing(TDataContainerRGB &Source, bool Preview) override;
    void HandleProgressMessage(const oi::OIMessageEvent &Message) override;
    void ControlsEnabled(bool Enabled) override;

private:
    void TrackChanged(QSlider *Track, TTrackRun Run);
    void TrackReleased(QSlider *Track, TTrackRun Run);
    void Run(TTrackRun Run);

    QVBoxLayout *FColumn = nullptr;
    bool FFullRun = false;
    QSlider *FMovedTrack = nullptr; // the track a drag has moved, until its release
};
