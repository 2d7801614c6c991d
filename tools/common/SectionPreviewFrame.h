#pragma once
// The frame every section-preview tool dialog is built on.
//
// What the frame does for a tool:
//  - a 500 x 500 view of one section of the image, processed (or the original
//    while btnBefore is held), and a navigator thumbnail with a red frame
//    around the section; dragging either view moves the section;
//  - the run rules: at most one worker at a time, a preview requested during a
//    run is remembered and runs once after it (exactly once, however many
//    requests came), the owner rule for stopping and freeing each worker;
//  - the done handlers: a preview result goes into the processed view, a full
//    result into the image and the dialog closes with OK; a failed run
//    (LParam -1) shows one error box and leaves the view or the image as it
//    was, the dialog staying open (and running a preview asked for meanwhile);
//  - closing from done() for every path (OK, Cancel, Esc, close box): an
//    active run shows "Stopping...", any worker is stopped and freed, worker
//    messages are ignored from then on, OK runs the tool's save-settings step;
//  - optionally the preset combo ("Default", the tool folder's presets,
//    "Custom") with save and delete, and the batch run over a list of files
//    chosen in the "Batch Processing" dialog.
//
// What a tool fills in (the hooks below):
//  - FrameOptions: which parts it has, its worker messages, its preview size,
//    and where its behaviour differs between dialogs (which controls a run
//    disables, how a saved preset's name is found, the batch label text);
//  - CreateWorker: a new worker for a run of the given kind, filled from the
//    given image rectangle and with its parameters set, not yet started;
//  - ProgressMaximum (asked with the run's kind), HandleProgressMessage:
//    its progress bar and texts;
//  - TakePreviewBitmap, CopyResultToImage: reading a finished worker;
//  - InitialiseTool: its part of showing (may start the first preview);
//  - AutoPreviewAfterDrag: what a drag end in the views starts;
//  - ToolControlGroups: its groups, switched off during a batch;
//  - SaveSettings: its step when the dialog closes with OK;
//  - the preset hooks: folder, and the file routines of the tool's preset
//    kind (listing, the default, reading and saving a file); the save
//    dialog's file type comes from FrameOptions. A control handler calls
//    SettingChanged() to select "Custom".
//
// The dialog-life worker variant (TFrameOptions::DialogLifeWorker; the
// multiscale tools) replaces the per-run workers and the running flag:
//  - CreateDialogWorker makes one oi::job::PersistentWorkerBase when the
//    dialog is shown; it is freed only in done();
//  - the frame owns the worker's container (Data()): a 500 x 500 zero-filled
//    copy of the section (or, with PreviewContainer Section, the section at
//    its own size), or the whole image for OK;
//  - two requests: RequestSectionJob(Preview) (show, a mouse up in either
//    view, OK) refills the container and runs the tool's section job (layers,
//    base, blur) with the controls disabled; RequestProcessing() (a slider,
//    an edit, a preset) hands a processing job to the worker at once, also
//    while one runs. A section job or OK that comes while the worker is not
//    idle disables the controls at once and runs at the first idle moment,
//    before any further preview; a section job is never outstanding beside
//    another request;
//  - the tool's hooks PrepareSectionJob and PrepareProcessing only set the
//    worker's parameters (the frame calls Start and keeps the request id);
//  - the completion messages (JobMessages) are routed by the worker's
//    LastRecord(), never by the message or a run kind: a finished section
//    job runs the processing of its own Preview (the full one for OK); a
//    preview shows its record's picture when the section has not moved since
//    (so does a section job whose record carries a picture);
//    the full processing that OK asked for writes the container into the
//    image and closes with OK; a failed job shows FailureText, enables the
//    controls and makes the next request start with a section job;
//  - with StatusInPreview, pgsProgress and lblStatus ("Working...") sit in
//    "Preview", hidden while idle (ShowJobProgress shows them), and the frame
//    writes no other status text, none when closing;
//  - with CustomPresetRunsPreview, choosing "Custom" runs RequestProcessing.
//
// Controls are public, named as in the forms, so tests can drive them.
#include "core/DataContainerRGB.h"
#include "core/FImage.h"
#include "core/WorkerThread.h"
#include "platform/Bitmap24.h"
#include "tools/common/WorkerJob.h"
#include "platform/Messaging.h"
#include "tools/common/BatchProcessingForm.h"

#include <QDialog>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// Where the section lies, and how drags move it. Plain arithmetic, no widgets.
struct TSectionGeometry
{
    static constexpr int kViewSize = 500;

    int ImageWidth = 0;
    int ImageHeight = 0;
    int Left = 0;
    int Top = 0;

    // min(W, 500) x min(H, 500).
    int SectionWidth() const;
    int SectionHeight() const;
    // Left, Top inclusive; Right, Bottom exclusive.
    TRect Section() const;
    // Drags move the section only when the image is at least 500 pixels wide or high.
    bool Draggable() const;
    // Left and Top limited so that the section lies inside the image.
    void Clamp();
    void Reset(int Width, int Height);
    void MoveBy(int dx, int dy);
};

// The navigator thumbnail's scale: display pixels per thumbnail pixel.
struct TNavigatorMapping
{
    int DisplayWidth = 0;
    int DisplayHeight = 0;
    int ThumbWidth = 0;
    int ThumbHeight = 0;

    // The red frame: (a, b) to (c, d) in thumbnail pixels, c and d exclusive
    // and limited to the thumbnail.
    QRect FrameRect(int Left, int Top) const;
    // A thumbnail position as image pixels (truncated).
    int ToImageX(int x) const;
    int ToImageY(int y) const;
};

// A widget that paints a 24-bit bitmap at its top-left corner on black, with
// an optional one-pixel red frame, and reports mouse presses, moves and
// releases in its own pixels.
class TBitmapView : public QWidget
{
    Q_OBJECT
public:
    explicit TBitmapView(QWidget *parent = nullptr);
    void SetBitmap(oi::Bitmap24Ptr Bitmap);
    oi::Bitmap24Ptr Bitmap() const { return FBitmap; }
    // Empty: no frame.
    void SetFrame(const QRect &Frame);
    QRect Frame() const { return FFrame; }
    // The widget as it is painted now.
    QImage Rendered() const;

    std::function<void(int x, int y, Qt::MouseButtons buttons)> OnMouseDown;
    std::function<void(int x, int y, Qt::MouseButtons buttons)> OnMouseMove;
    std::function<void(int x, int y, Qt::MouseButtons buttons)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void PaintTo(QPainter &p) const;
    oi::Bitmap24Ptr FBitmap;
    QRect FFrame;
};

class TSectionPreviewFrame : public QDialog
{
    Q_OBJECT
public:
    enum class TRunKind { Preview, Full, Batch };

    struct TFrameOptions
    {
        // Worker messages: completion of a preview and of a full run, and
        // those HandleProgressMessage gets.
        uint32_t PreviewDoneMessage = 0;
        uint32_t DoneMessage = 0;
        std::vector<uint32_t> ProgressMessages;
        bool HasPreviewButton = true;
        bool HasPresets = false;
        bool HasBatch = false;
        // What a run disables besides OK.
        bool DisablePreviewButtonDuringRun = true;
        bool DisableViewsDuringRun = true; // grpPreview and grpNavigator
        // How the entry of a just-saved preset is found in the rebuilt combo.
        bool PresetNameCaseInsensitive = true;
        // The preset save dialog's file types, and the suffix it adds to a
        // name typed without one.
        QStringList PresetFileFilters = {QStringLiteral("Ondrel Image Presets (*.op1)")};
        QString PresetFileSuffix = QStringLiteral("op1");
        QString BatchIdleText = QStringLiteral("Batch Processing: Idle");
        // The box a failed run shows (its details are in the log).
        QString FailureText = QStringLiteral("Processing failed. See the log for details.");
        // A tool whose full run writes the image in place closes with Cancel
        // after a failed one, so that the main window restores the image.
        bool FailedFullRunCloses = false;
        // The dialog's client size; the bottom row of buttons keeps its
        // distance to the bottom and right edges.
        QSize ClientSize{827, 682};
        // Without it lblStatus stays hidden and the "Status" group holds the
        // progress bar alone.
        bool HasStatusLabel = true;

        // ---- The dialog-life worker variant (see the opening comment) ----
        bool DialogLifeWorker = false;
        // Completion messages, each routed by the worker's last job record.
        std::vector<uint32_t> JobMessages;
        // Bar and "Working..." inside "Preview", hidden while idle; no
        // "Status" group and no other status texts.
        bool StatusInPreview = false;
        // Choosing "Custom" runs a preview processing.
        bool CustomPresetRunsPreview = false;
        // The preview container: 500 x 500 with the section at its top-left
        // corner and zeros elsewhere, or the section at its own size.
        enum class TPreviewContainer { View500, Section };
        TPreviewContainer PreviewContainer = TPreviewContainer::View500;
    };

    ~TSectionPreviewFrame() override;

    // The image; set by the main window before the dialog is shown, not owned.
    TFImage *ImageContainer = nullptr;

    // ---- Frame controls ----
    QWidget *ToolArea = nullptr;           // the tool's column (left)
    QGroupBox *grpPreview = nullptr;
    TBitmapView *imgBefore = nullptr;
    QToolButton *btnBefore = nullptr;
    QPushButton *btnPreview = nullptr;     // null without HasPreviewButton
    QGroupBox *grpStatus = nullptr;
    QLabel *lblStatus = nullptr;
    QLabel *lblBatch = nullptr;
    QProgressBar *pgsProgress = nullptr;
    QGroupBox *grpNavigator = nullptr;
    TBitmapView *imgNavigator = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    // With HasPresets: the group for the tool to place in its column.
    QGroupBox *grpPresets = nullptr;
    QComboBox *cmbPresets = nullptr;
    QToolButton *btnPresetAdd = nullptr;
    QToolButton *btnPresetRemove = nullptr;
    // With HasBatch.
    QPushButton *btnBatchProcessing = nullptr;

    // ---- State, for the tool and for tests ----
    const TSectionGeometry &Geometry() const { return FGeometry; }
    TNavigatorMapping NavigatorMapping() const;
    // A run is active; in the dialog-life variant: the worker is not idle
    // or a section job waits.
    bool Running() const;
    bool UpdateNeeded() const { return FUpdateNeeded; }
    bool DoingBatch() const { return FDoingBatch; }
    bool Closing() const { return FClosing; }
    oi::WorkerThread *Worker() const { return FWorker.get(); }
    oi::Bitmap24Ptr BeforeBitmap() const { return FBeforeBMP; }
    oi::Bitmap24Ptr AfterBitmap() const { return FAfterBMP; }
    oi::Bitmap24Ptr NaviBitmap() const { return FNaviBMP; }
    const QStringList &PresetFiles() const { return FPresets; }

    // ---- Frame routines ----
    void UpdateSectionBitmaps();
    void ShowAfterBitmap();
    void DrawNavigator();
    // Starts a run, or, while one runs, remembers that a preview is wanted.
    void StartRun(TRunKind Kind);
    void EnableControls(bool Enabled);
    // Presets.
    void LoadPresetList();
    void ApplyPreset();
    void btnPresetAddClick();
    void btnPresetRemoveClick();
    // Batch.
    void btnBatchProcessingClick();

    // ---- The dialog-life worker variant ----
    // A section job on the section (Preview) or the whole image; deferred
    // with the controls disabled while the worker is busy.
    void RequestSectionJob(bool Preview);
    // A preview processing on the current container; a section job first
    // when there are no valid layers; remembered (UpdateNeeded) while a
    // section job or the full processing is outstanding, or while the tool
    // holds the hand-over back.
    void RequestProcessing();
    // The container the worker works on (null before the first section job).
    TDataContainerRGB *Data() const { return FData.get(); }
    // The worker is idle: its last record answers the last request.
    bool JobsIdle() const;
    // A section job waits for the worker (Preview or full).
    std::optional<bool> PendingSectionJob() const { return FPendingSectionJob; }
    // Layers (or the tool's equivalent) describe the container.
    bool SectionReady() const { return FSectionReady; }

    // The questions the flows ask the user; tests replace them.
    struct TAsk
    {
        // "Save Preset" / "Please enter a name for the preset"; none = cancelled.
        std::function<std::optional<QString>()> PresetName;
        // The save dialog in Folder; empty = cancelled.
        std::function<QString(const QString &Folder)> PresetFile;
        // "Are you sure that you want to delete this preset?"; true = Yes.
        std::function<bool()> ConfirmDelete;
        // The "Batch Processing" dialog; none = cancelled.
        std::function<std::optional<TBatchSettings>()> BatchSettings;
    } Ask;

    void done(int r) override;

protected:
    TSectionPreviewFrame(QWidget *AOwner, const TFrameOptions &Options);

    // ---- Hooks ----
    virtual void InitialiseTool() = 0;
    // The bar's maximum for a run of this kind.
    virtual int ProgressMaximum(TRunKind Kind) const { return 1; }
    // A new worker for the run, filled from Area of Source (the section for a
    // preview, the whole image otherwise) and with its parameters set; not
    // started. The tool picks the worker's size (it may take 500 x 500 for a
    // preview, the section at its top-left corner and zeros elsewhere). Null
    // when it cannot be prepared (the run then fails). Source is the frame's
    // own writable image (the dialog's, or the batch file's), so a tool whose
    // full run works in place may hand it to its worker.
    // (Per-run tools only; the dialog-life variant makes its worker in
    // CreateDialogWorker.)
    virtual std::unique_ptr<oi::WorkerThread> CreateWorker(TRunKind Kind, TFImage &Source, const TRect &Area)
    {
        return nullptr;
    }
    virtual void HandleProgressMessage(const oi::OIMessageEvent &Message) {}
    // Reads a finished preview; null = failed.
    virtual oi::Bitmap24Ptr TakePreviewBitmap(oi::WorkerThread &Worker) { return nullptr; }
    // Writes a finished full run into Dest; false = failed.
    virtual bool CopyResultToImage(oi::WorkerThread &Worker, TFImage &Dest) { return false; }
    virtual void AutoPreviewAfterDrag() {}
    virtual QList<QWidget *> ToolControlGroups() const { return {}; }
    // After EnableControls: a tool whose controls depend on each other puts
    // its own enabled states back.
    virtual void ControlsEnabled(bool Enabled) {}
    virtual void SaveSettings() {}

    // ---- Hooks of the dialog-life worker variant ----
    // The one worker, made when the dialog is shown, not started.
    virtual std::unique_ptr<oi::job::PersistentWorkerBase> CreateDialogWorker() { return nullptr; }
    // Sets the worker's parameters for a section job on Source (the frame
    // calls Start). False: nothing to run (the request fails).
    virtual bool PrepareSectionJob(TDataContainerRGB &Source, bool Preview) { return false; }
    // Sets the worker's parameters for a processing job on Source. False:
    // held back (the tool's previews are switched off); UpdateNeeded stays set.
    virtual bool PrepareProcessing(TDataContainerRGB &Source, bool Preview) { return false; }
    // Writes the full processing's container into the image; false = failed.
    virtual bool CopyDataToImage(const TDataContainerRGB &Source, TFImage &Dest);
    // After a completion message has been acted on (JobsIdle() tells whether
    // anything is still due): a tool with its own status text updates it.
    virtual void JobMessageHandled() {}

    // Presets: the tool folder under <application data>/Ondrel Image/.
    virtual QString PresetFolderName() const { return {}; }
    // The file routines of the tool's preset kind. A tool with presets
    // overrides all four; without them the list is empty, the default and
    // the files change nothing and nothing is saved.
    // Names of the presets; Files receives their paths in the same order.
    virtual QStringList ListPresets(QStringList &Files) { return {}; }
    // The controls to the tool's defaults ("Default").
    virtual void ApplyDefaultPreset() {}
    // The controls from the file; false (after its box) when it cannot be read.
    virtual bool ApplyPresetFile(const QString &FileName) { return false; }
    // The controls into the file under Name; the path written, empty after a
    // failure (reported with a box).
    virtual QString SavePresetFile(const QString &FileName, const QString &Name) { return {}; }

    // For the tool's handlers.
    bool PresetBeingApplied() const { return FPresetSelected; }
    // A setting changed: selects "Custom" unless a preset is being applied.
    void SettingChanged();
    // A preview is due once the tool lets it through (the dialog-life
    // variant's hand-over was held back).
    void MarkUpdateNeeded() { FUpdateNeeded = true; }
    // The run in hand (valid while Running()).
    TRunKind RunKind() const { return FRunKind; }
    // Moves the bar one step (held at its maximum) and returns the position;
    // a bar in the marquee style goes back to the normal one first.
    int StepProgress();
    // The marquee style (a busy bar without a count) until the next step or
    // the end of the run.
    void ShowMarquee();
    // StatusInPreview: shows the bar and "Working..."; Add adds Value to the
    // bar, else sets it.
    void ShowJobProgress(int Value, bool Add);
    // Hides the bar and the label, the bar back at 0.
    void HideJobProgress();

    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void FormShow();
    void InstallDefaultQuestions();
    void PreviewDone(intptr_t LParam);
    void FullRunDone(intptr_t LParam);
    void BatchRunDone(intptr_t LParam);
    void RunFailedToStart(TRunKind Kind);
    void SetRunControlsEnabled(bool Enabled);
    void StopWorker();
    // Position 0 in the normal style.
    void ResetProgress();
    void ProcessNextBatchFile();
    bool SaveBatchResult(int Index);
    void FinishBatch();
    void FreeBatch();
    void ShowBitmap(const oi::Bitmap24Ptr &Bitmap);
    // The dialog-life variant.
    void JobMessage(const oi::OIMessageEvent &Message);
    void HandleRecord(const oi::job::JobRecord &Record);
    void ShowRecordPicture(const oi::job::JobRecord &Record);
    void RunWhenIdle();
    bool StartSectionJob(bool Preview);
    bool LoadData(bool Preview);
    void StartProcessing(bool Preview);
    void JobFailed();
    oi::job::PersistentWorkerBase *JobWorker() const;

    void imgBeforeMouseDown(int x, int y, Qt::MouseButtons b);
    void imgBeforeMouseMove(int x, int y, Qt::MouseButtons b);
    void imgNavigatorMouseDown(int x, int y, Qt::MouseButtons b);
    void imgNavigatorMouseMove(int x, int y, Qt::MouseButtons b);
    void ViewMouseUp(int x, int y, Qt::MouseButtons b);
    void SectionMoved();

    const TFrameOptions FOptions;
    TSectionGeometry FGeometry;
    int FMx = 0;
    int FMy = 0;
    oi::Bitmap24Ptr FBeforeBMP;
    oi::Bitmap24Ptr FAfterBMP;
    oi::Bitmap24Ptr FNaviBMP;
    bool FRunning = false;
    bool FUpdateNeeded = false;
    bool FClosing = false;
    bool FShown = false;
    TRunKind FRunKind = TRunKind::Preview;
    int FRunMaximum = 1; // the bar's maximum for the run in hand
    TRect FRunSection;   // the section a preview run works on
    std::unique_ptr<oi::WorkerThread> FWorker;

    // The dialog-life variant.
    std::unique_ptr<TDataContainerRGB> FData;
    bool FDataIsSection = false; // FData holds the section FDataSection
    TRect FDataSection;
    uint64_t FRequestedId = 0;   // RequestCount() after the last Start
    uint64_t FHandledId = 0;     // the last record acted on
    uint64_t FSectionJobId = 0;  // the last section job asked for
    uint64_t FFullJobId = 0;     // the full processing OK asked for
    std::optional<bool> FPendingSectionJob;
    bool FSectionReady = false;

    QStringList FPresets;
    bool FPresetSelected = false;

    bool FDoingBatch = false;
    QStringList FInFiles;
    int FBatchCount = 0;
    int FBatchFailedCount = 0;
    std::unique_ptr<TFImage> FBatchImage;
    TBatchSettings FBatch;

    oi::MessageReceiverRegistration FMessages{this};
};
