#include "ui/main/MainForm.h"
#include "core/Logging.h"
#include "core/OSVersion.h"
#include "core/Utilities.h"
#include "platform/AppPaths.h"
#include "ui/main/ActionList.h"
#include "ui/main/EventHook.h"
#include "ui/main/PaintBox.h"
#include "ui/main/RecentFiles.h"
#include "widgets/OpenProgressWindow.h"
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QWindow>
#include <utility>

TfrmMain *frmMain = nullptr;

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    if (!frmMain)
        frmMain = this;
    FormCreate();
    // A long decode shows its window with Cancel, on every route that opens.
    if (frmMain == this)
        oi::installOpenProgressWindow();
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
    if (frmMain == this) {
        oi::removeOpenProgressWindow();
        frmMain = nullptr;
    }
}

QString TfrmMain::GetRegistryBaseKey() const
{
    return QString::fromLatin1(kRegistryBaseKey);
}

// Runs while the window is built, before the log window exists: nothing
// logged here is kept.
void TfrmMain::FormCreate()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Ondrel Image"));

    ImageContainer = new TFImageUndo();
    FZoom = 100.0f;
    FZoomIndex = 6;

    CreateControls();
    CreateActions();
    CreateMenus();
    CreateAdjustmentWorker();
    CreateDisplayPanels();

    FPixelInfo = pi_32bit;
    FDragging = false;
    ValidROI = false;
    FPenBMP = BuildPenPattern();

    // Paste follows the clipboard for the whole run.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TfrmMain::ClipboardChanged);
    FClipboardJoined = true;
    acnEditPaste->setEnabled(ClipboardHoldsImage());

    setAcceptDrops(true);
}

void TfrmMain::FormShow()
{
    LogMessage(QStringLiteral("Ondrel Image started."));
    LogMessage(QStringLiteral("Date started: ") + QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    LogMessage(QStringLiteral("Windows version: ") + GetOSVersionString());

    CurrentFileName.clear();
    raise();
    activateWindow();

    mruFileList->SetRegistryPath(GetRegistryBaseKey());
    LoadWindowState();

    if (!FCommandLine.isEmpty() && !FCommandLine.first().isEmpty())
        FStartupFile = QFileInfo(FCommandLine.first()).absoluteFilePath();
    WhenFirstExposed();
}

// The window system answers the stored state (maximized, the restored place)
// only once the window is mapped, and the window is first exposed at the
// size the user then sees, in its frame. Then the title bar is brought into
// reach if the frame put it off the screen, and the file named on the command
// line opens: its view is fitted to that size and a box about it is centred
// over the window on the screen.
void TfrmMain::WhenFirstExposed()
{
    auto exposed = [this] {
        FExposureHook.reset();
        KeepTitleBarInReach();
        const QString path = std::exchange(FStartupFile, QString());
        if (!path.isEmpty())
            OpenImageFile(path);
    };
    QWindow *win = windowHandle();
    if (!win || win->isExposed()) {
        QMetaObject::invokeMethod(this, exposed, Qt::QueuedConnection);
        return;
    }
    FExposureHook.reset(oi::EventHook::install(win, nullptr, [this, exposed](QObject *o, QEvent *e) {
        // Queued: the hook cannot remove itself from inside its own call,
        // and the exposure is painted first.
        if (e->type() == QEvent::Expose && static_cast<QWindow *>(o)->isExposed() && !FExposureQueued) {
            FExposureQueued = true;
            QMetaObject::invokeMethod(this, exposed, Qt::QueuedConnection);
        }
        return false;
    }));
}

void TfrmMain::FormCloseQuery()
{
    StopAdjustmentWorker(10000);
    SaveWindowState();
}

void TfrmMain::FormDestroy()
{
    // The worker reads the image and writes its display bitmap: it must have
    // ended before the container goes.
    StopAdjustmentWorker(-1);
    delete ImageContainer;
    ImageContainer = nullptr;
    if (FClipboardJoined) {
        disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
        FClipboardJoined = false;
    }
    setAcceptDrops(false);
}

void TfrmMain::ClearUndoAndROI()
{
    ImageContainer->ClearUndo();
    ValidROI = false;
}

void TfrmMain::SetStatusText(const QString &text)
{
    lblStatus->setText(text);
    lblStatus->adjustSize();
}

bool TfrmMain::event(QEvent *e)
{
    if (e->type() == oi::OIMessageEvent::eventType()) {
        HandleMessage(*static_cast<const oi::OIMessageEvent *>(e));
        return true;
    }
    return QMainWindow::event(e);
}

void TfrmMain::HandleMessage(const oi::OIMessageEvent &m)
{
    switch (m.msg) {
    case oi::WM_UNDO_STATE_CHANGED: {
        // Undo stays off while an apply owns the image (its snapshot's message
        // arrives after the click).
        const bool held = m.wParam == 1 && !AdjustmentBusy();
        acnEditUndo->setEnabled(held);
        acnEditClearUndo->setEnabled(held);
        return;
    }
    case oi::WM_WORK_PROGRESS:
        SetStatusText(QStringLiteral("Working: %1% done").arg(static_cast<qint64>(m.wParam)));
        return;
    case oi::WM_RESERVED_MAIN:
        return;
    default:
        break;
    }
    if (HandleDisplayMessage(m))
        return;
    HandleAdjustmentMessage(m);
}

void TfrmMain::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TfrmMain::closeEvent(QCloseEvent *e)
{
    // Changes to the image are not asked about; the close always goes on.
    FormCloseQuery();
    e->accept();
}

void TfrmMain::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    FormResize();
}

void TfrmMain::FormResize()
{
    pntPaintBox->update();
    const int w = width();
    lblZoom->move(w / 2 - lblZoom->width() / 2, lblZoom->y());
    lblStatus->move(w - w / 4 - lblStatus->width() - 10, lblStatus->y());
}
