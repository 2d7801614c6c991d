#include "ui/main/MainForm.h"
#include "ui/main/ActionList.h"
#include "ui/main/LogForm.h"
#include "ui/main/RecentFiles.h"
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

void TfrmMain::CreateActions()
{
    aclActions = new TActionList(this);
    aclActions->setObjectName(QStringLiteral("aclActions"));
    auto *l = aclActions;

    acnFileExit = l->Add(QStringLiteral("acnFileExit"), QStringLiteral("File"), QStringLiteral("E&xit"), 0, true,
                         QStringLiteral("Exit|Exit this application"));
    connect(acnFileExit, &QAction::triggered, this, &TfrmMain::acnFileExitExecute);

    acnEditUndo = l->Add(QStringLiteral("acnEditUndo"), QStringLiteral("Edit"), QStringLiteral("&Undo"), 0, false,
                         QStringLiteral("Undo|Undo the last action"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    acnEditClearUndo = l->Add(QStringLiteral("acnEditClearUndo"), QStringLiteral("Edit"), QStringLiteral("Clear Undo"),
                              0, false, QStringLiteral("Clear Undo|Clear Undo"));
    acnEditPaste = l->Add(QStringLiteral("acnEditPaste"), QStringLiteral("Edit"), QStringLiteral("&Paste"), 0, false,
                          QStringLiteral("Paste|Inserts Clipboard contents"), QKeySequence(Qt::CTRL | Qt::Key_V));

    acnViewLog = l->Add(QStringLiteral("acnViewLog"), QStringLiteral("View"), QStringLiteral("&Log..."), 0, true,
                        QStringLiteral("Log|View the Ondrel Image log"));
    connect(acnViewLog, &QAction::triggered, this, &TfrmMain::acnViewLogExecute);

    CreatePrintActions();
}

void TfrmMain::CreateMenus()
{
    mnuMainMenu = menuBar();
    mnuMainMenu->setObjectName(QStringLiteral("mnuMainMenu"));

    mnuFile = mnuMainMenu->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFileRecentFiles = mnuFile->addMenu(QStringLiteral("Recent Files"));
    mnuFileRecentFiles->setObjectName(QStringLiteral("mnuFileRecentFiles"));
    mnuFile->addSeparator();
    mnuFile->addAction(acnFilePrint);
    mnuFile->addSeparator();
    mnuFile->addAction(acnFileExit);

    mnuView = mnuMainMenu->addMenu(QStringLiteral("&View"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuView->addAction(acnViewLog);

    mruFileList = new TadpMRU(this);
    mruFileList->setObjectName(QStringLiteral("mruFileList"));
    mruFileList->SetMaxItems(10);
    mruFileList->SetShowFullPath(false);
    mruFileList->SetParentMenuItem(mnuFileRecentFiles);
    connect(mruFileList, &TadpMRU::OnClick, this, &TfrmMain::OpenImageFile);
}

// Ends the message loop without the close handler: the window state is not
// saved on this path, the recent files are (when the window is destroyed).
void TfrmMain::acnFileExitExecute()
{
    QCoreApplication::exit(0);
}

void TfrmMain::acnViewLogExecute()
{
    if (frmLog) {
        frmLog->show();
        frmLog->raise();
    }
}
