#pragma once
// The dialog every in-place preview tool derives from (its worker is a
// oi::inplace::TInPlaceWorker, tools/common/InPlaceWorker.h).
//
// The base does for a tool:
//  - the public fields the main window sets (ImageContainer, PreviewStartRow)
//    and the OK and Cancel buttons (Cancel is the Esc button);
//  - on the first show: CreateWorker(), the worker's target (the image, the
//    display bitmap as it is now, the start row), then the start the tool
//    asked for: the first preview at once (TShowStart::Preview), the
//    thread's once-only preparation alone (PrepareOnly), or nothing until
//    the first control change (Nothing). A null worker closes the dialog
//    with Cancel (the tool has said why);
//  - UpdatePreview(): hands the controls' values over as a preview;
//  - OK: disables btnOK and OkDisables(), hands over as the full run; the
//    worker refuses any hand-over after that ("OK is final"), so a control
//    the tool leaves enabled cannot swallow the OK;
//  - the done message: LParam 0 closes with OK; LParam -1 shows the error
//    box, then closes with Cancel when the failed run had written an image
//    row (so the snapshot is restored), else re-enables what OK disabled and
//    stays open;
//  - closing from done() for every path (done message, Cancel, Esc, close
//    box): worker messages are ignored from then on, the worker is stopped
//    by the owner rule (terminate, wake, join) and freed before the dialog
//    goes. Cancel in any state gives Cancel.
//
// What a tool supplies:
//  - TInPlaceDialogOptions in its constructor: caption, client size, done
//    message, show start, failure text;
//  - its controls, laid out in Body(); the base adds the button row under
//    them (or the tool places btnOK/btnCancel itself and calls
//    PlaceButtons(false));
//  - CreateWorker(): its worker, not started;
//  - HandOver(Preview): reads its controls into its parameter struct and
//    calls Worker<TTool>()->HandOver(params, Preview); returns what that
//    returned (TInPlaceToolDialogFor below supplies both for a tool whose
//    worker needs no arguments and whose parameters are Parameters());
//  - OkDisables(): the controls OK disables besides btnOK;
//  - HandleToolMessage(): its other messages (layers ready, blur ready...),
//    only while the dialog is open and holds its worker.
//
// In ui/main/ToolDialogs.cpp a tool is one row:
//   {TToolId::PixelMath, withImageAndRow<TfrmPixelMath>},
#include "core/FImage.h"
#include "platform/Messaging.h"
#include "tools/common/InPlaceWorker.h"

#include <QDialog>
#include <QList>
#include <QSize>
#include <memory>

class QPushButton;
class QVBoxLayout;

namespace oi::inplace {

enum class TShowStart { Preview, PrepareOnly, Nothing };

struct TInPlaceDialogOptions
{
    QString Caption;
    QSize ClientSize;
    uint32_t DoneMessage = 0;
    TShowStart ShowStart = TShowStart::Preview;
    QString FailureText = QStringLiteral("Processing failed. See the log for details.");
};

class TInPlaceToolDialog : public QDialog
{
public:
    ~TInPlaceToolDialog() override;

    // Set by the main window before the dialog is shown; not owned.
    TFImage *ImageContainer = nullptr;
    int PreviewStartRow = 0;

    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // For tests and the tool: the worker while the dialog holds one.
    TInPlaceWorkerBase *WorkerBase() const { return FWorker.get(); }
    bool Closing() const { return FClosing; }

    void done(int r) override;

protected:
    TInPlaceToolDialog(QWidget *AOwner, TInPlaceDialogOptions Options);

    // ---- Hooks ----
    virtual std::unique_ptr<TInPlaceWorkerBase> CreateWorker() = 0;
    virtual bool HandOver(bool Preview) = 0;
    virtual QList<QWidget *> OkDisables() const { return {}; }
    virtual bool HandleToolMessage(const oi::OIMessageEvent &Message) { return false; }

    // ---- For the tool ----
    // The column the tool lays its controls into.
    QVBoxLayout *Body() const { return FBody; }
    // Hands the controls over as a preview (nothing before the dialog is
    // shown, while it closes, or once OK was given).
    void UpdatePreview();
    // The OK button's routine (connected by the base).
    void OkClicked();
    template <class W> W *Worker() const { return static_cast<W *>(FWorker.get()); }

    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void DoneMessage(intptr_t LParam);
    void StopWorker();

    const TInPlaceDialogOptions FOptions;
    QVBoxLayout *FBody = nullptr;
    std::unique_ptr<TInPlaceWorkerBase> FWorker;
    bool FShown = false;
    bool FClosing = false;
    oi::MessageReceiverRegistration FMessages{this};
};

// The common tool: its worker is a default-constructed TWorker and a
// hand-over passes TDialog's Parameters() (TDialog derives from this and
// may still override either hook).
template <class TDialog, class TWorker>
class TInPlaceToolDialogFor : public TInPlaceToolDialog
{
protected:
    using TInPlaceToolDialog::TInPlaceToolDialog;

    std::unique_ptr<TInPlaceWorkerBase> CreateWorker() override { return std::make_unique<TWorker>(); }
    bool HandOver(bool Preview) override
    {
        return Worker<TWorker>()->HandOver(static_cast<const TDialog *>(this)->Parameters(), Preview);
    }
};

} // namespace oi::inplace
