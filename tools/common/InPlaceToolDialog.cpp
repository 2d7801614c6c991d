/*
 * Ties a modal tool dialog to one worker thread. The first show creates the worker and gives it
 * its target; after that, control changes and OK reach it through HandOver, and its messages come
 * back through event(), where the done message closes the dialog or lets the user try again.
 * FShown and FClosing gate these paths, and done() stops the worker before QDialog finishes.
 */
#include "tools/common/InPlaceToolDialog.h"
#include "widgets/DialogButtons.h"
#include "core/Logging.h"

#include <QBoxLayout>
#include <QMetaObject>
#include <QPushButton>

namespace oi::inplace {

TInPlaceToolDialog::TInPlaceToolDialog(QWidget *AOwner, TInPlaceDialogOptions Options)
    : QDialog(AOwner), FOptions(std::move(Options))
{
    setWindowTitle(FOptions.Caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // A default QSize is -1 x -1 and not valid, so a tool that gives no size leaves it to the
    // layout.
    if (FOptions.ClientSize.isValid())
        setFixedSize(FOptions.ClientSize);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    FBody = new QVBoxLayout;
    outer->addLayout(FBody);
    outer->addStretch(1);
    outer->addLayout(oi::okCancelRow(this, btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

TInPlaceToolDialog::~TInPlaceToolDialog()
{
    // A dialog destroyed without being closed still joins its worker first.
    StopWorker();
}

void TInPlaceToolDialog::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // FClosing is never cleared, so a dialog that was closed gets no new worker when shown again.
    if (FShown || FClosing)
        return;
    FShown = true;
    FWorker = CreateWorker();
    if (!FWorker || !ImageContainer) {
        FWorker.reset();
        // Queued because exec() enters its event loop only after the show returns; a direct done()
        // here would have no loop to end.
        QMetaObject::invokeMethod(this, [this] { done(QDialog::Rejected); }, Qt::QueuedConnection);
        return;
    }
    // Must come before the first start below: the worker thread reads these fields without a lock.
    FWorker->SetTarget(ImageContainer, ImageContainer->DisplayBitmap(), PreviewStartRow);
    switch (FOptions.ShowStart) {
    case TShowStart::Preview:
        UpdatePreview();
        break;
    case TShowStart::PrepareOnly:
        FWorker->StartPreparation();
        break;
    case TShowStart::Nothing:
        break;
    }
}

void TInPlaceToolDialog::UpdatePreview()
{
    if (!FShown || FClosing || !FWorker)
        return;
    HandOver(true);
}

void TInPlaceToolDialog::OkClicked()
{
    if (FClosing || !FWorker)
        return;
    btnOK->setEnabled(false);
    for (QWidget *w : OkDisables())
        w->setEnabled(false);
    HandOver(false);
}

bool TInPlaceToolDialog::event(QEvent *e)
{
    if (e->type() != oi::OIMessageEvent::eventType())
        return QDialog::event(e);
    const auto &m = static_cast<const oi::OIMessageEvent &>(*e);
    // A closing dialog, or one without its worker, takes no worker message.
    if (FClosing || !FWorker)
        return true;
    if (m.msg == FOptions.DoneMessage)
        DoneMessage(m.lParam);
    else
        HandleToolMessage(m);
    return true;
}

void TInPlaceToolDialog::DoneMessage(intptr_t LParam)
{
    if (LParam != -1) {
        done(QDialog::Accepted);
        return;
    }
    ShowErrorBox(FOptions.FailureText);
    if (FWorker->FailedRunChangedImage()) {
        // Never retried over half-changed rows: the snapshot puts them back.
        done(QDialog::Rejected);
        return;
    }
    // A second OK is accepted because the worker reopened its hand-over before posting the
    // failure.
    btnOK->setEnabled(true);
    for (QWidget *w : OkDisables())
        w->setEnabled(true);
}

void TInPlaceToolDialog::StopWorker()
{
    if (!FWorker)
        return;
    // Joined while the worker is still whole: its loop calls hooks of the derived class, which are
    // gone by the time the base destructor runs.
    FWorker->Shutdown(-1);
    FWorker.reset();
}

void TInPlaceToolDialog::done(int r)
{
    if (FClosing)
        return;
    // Set before the worker stops, so a late message or a second close is ignored.
    FClosing = true;
    StopWorker();
    QDialog::done(r);
}

} // namespace oi::inplace
