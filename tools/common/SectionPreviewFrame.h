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
//  - ProgressMaximum, HandleProgressMessage: its progress bar and texts;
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
// Controls are public, named as in the forms, so tests can drive them.
#include "core/FImage.h"
#include "core/WorkerThread.h"
#include "platform/Bitmap24.h"
#include "platform/Messaging.h"
#include "ui/dialogs/BatchProcessingForm.h"

#include <QDialog>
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
        // The preset save dialog's file type, and the suffix it adds to a
        // name typed without one.
        QString PresetFileFilter = QStringLiteral("Ondrel Image Presets (*.op1)");
        QString PresetFileSuffix = QStringLiteral("op1");
        QString BatchIdleText = QStringLiteral("Batch Processing: Idle");
        // The box a failed run shows (its details are in the log).
        QString FailureText = QStringLiteral("Processing failed. See the log for details.");
        // A tool whose full run writes the image in place closes with Cancel
        // after a failed one, so that the main window restores the image.
        bool FailedFullRunCloses = false;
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
    bool Running() const { return FRunning; }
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
    virtual int ProgressMaximum() const = 0;
    // A new worker for the run, filled from Area of Source (the section for a
    // preview, the whole image otherwise) and with its parameters set; not
    // started. The tool picks the worker's size (it may take 500 x 500 for a
    // preview, the section at its top-left corner and zeros elsewhere). Null
    // when it cannot be prepared (the run then fails). Source is the frame's
    // own writable image (the dialog's, or the batch file's), so a tool whose
    // full run works in place may hand it to its worker.
    virtual std::unique_ptr<oi::WorkerThread> CreateWorker(TRunKind Kind, TFImage &Source, const TRect &Area) = 0;
    virtual void HandleProgressMessage(const oi::OIMessageEvent &Message) {}
    // Reads a finished preview; null = failed.
    virtual oi::Bitmap24Ptr TakePreviewBitmap(oi::WorkerThread &Worker) = 0;
    // Writes a finished full run into Dest; false = failed.
    virtual bool CopyResultToImage(oi::WorkerThread &Worker, TFImage &Dest) = 0;
    virtual void AutoPreviewAfterDrag() {}
    virtual QList<QWidget *> ToolControlGroups() const { return {}; }
    // After EnableControls: a tool whose controls depend on each other puts
    // its own enabled states back.
    virtual void ControlsEnabled(bool Enabled) {}
    virtual void SaveSettings() {}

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
    // The run in hand (valid while Running()).
    TRunKind RunKind() const { return FRunKind; }
    // Moves the bar one step (held at its maximum) and returns the position;
    // a bar in the marquee style goes back to the normal one first.
    int StepProgress();
    // The marquee style (a busy bar without a count) until the next step or
    // the end of the run.
    void ShowMarquee();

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
