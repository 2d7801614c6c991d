#include "ui/main/MainForm.h"
#include "ui/main/ActionList.h"
#include "ui/main/Enabler.h"
#include "ui/main/PaintBox.h"
#include "ui/main/RecentFiles.h"
#include "widgets/WaitCursor.h"
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

namespace {

// Puts "Status: idle" back however the open ends, also when an exception
// travels on to the application's handler.
class IdleStatusOnExit
{
public:
    explicit IdleStatusOnExit(TfrmMain *w) : m_w(w) {}
    ~IdleStatusOnExit() { m_w->SetStatusText(QStringLiteral("Status: idle")); }

private:
    TfrmMain *m_w;
};

} // namespace

void TfrmMain::OpenImageFile(const QString &FileName)
{
    WaitForAdjustmentWorker();

    IdleStatusOnExit idle(this); // declared first: runs after the cursor is back
    oi::WaitCursor busy;
    SetStatusText(QStringLiteral("Opening image..."));
    // Repaint the label alone; processing pending events here could start a
    // second open (a drop or a menu click) inside this one.
    lblStatus->repaint();

    // The undo snapshot and the region go with the old image, so only once
    // the new one is in: a failed open leaves the image, its undo and its
    // region as they were.
    if (ImageContainer->OpenFile(FileName) != 0)
        return; // the container has said why; the window keeps what it showed
    ClearUndoAndROI();

    ShowNewImage(FileName);
    mruFileList->AddItem(FileName);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent *e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

// Only the first dropped name counts, and only when it is a local file.
void TfrmMain::dropEvent(QDropEvent *e)
{
    const QList<QUrl> urls = e->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    e->acceptProposedAction();
    OpenImageFile(urls.first().toLocalFile());
}

bool TfrmMain::ClipboardHoldsImage()
{
    const QMimeData *md = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return md && md->hasImage();
}

void TfrmMain::ClipboardChanged()
{
    if (acnEditPaste)
        acnEditPaste->setEnabled(ClipboardHoldsImage());
}
