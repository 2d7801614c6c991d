/*
 * Shows log lines in a read-only memo by registering a sink with the logging code for as long as
 * the window lives. The constructor builds the controls before installing the sink, since an
 * arriving line goes straight to the memo. Closing with OK just hides the window, so it goes on
 * collecting lines.
 */
#include "ui/main/LogForm.h"
#include "widgets/DialogPlacement.h"
#include "core/Logging.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

TfrmLog *frmLog = nullptr;

TfrmLog::TfrmLog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint
                          | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Ondrel Image Log"));
    // Only the main window keeps the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(643, 336);

    memLog = new QPlainTextEdit(this);
    memLog->setObjectName(QStringLiteral("memLog"));
    memLog->setReadOnly(true);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLog->setGeometry(0, 0, 643, 289);
    memLog->appendPlainText(QStringLiteral("[Log start]"));
    memLog->appendPlainText(QStringLiteral("------------"));

    btnCopy = new QPushButton(QStringLiteral("Copy"), this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    // Without this, Copy would become the default button while focused, and Enter would copy
    // instead of closing.
    btnCopy->setAutoDefault(false);
    btnCopy->setGeometry(479, 300, 75, 25);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setGeometry(560, 300, 75, 25);
    connect(btnCopy, &QPushButton::clicked, this, &TfrmLog::btnCopyClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmLog::btnOKClick);

    oi::PlaceDialog(this, oi::TDialogPlacement::Screen);

    if (!frmLog)
        frmLog = this;
    // The sink captures this, so the destructor has to remove it before the memo is destroyed.
    oi::setLogSink([this](const QString &line, const QString &) { AppendLine(line); });
}

TfrmLog::~TfrmLog()
{
    // Lines logged after this are dropped, as before the window existed.
    oi::setLogSink(nullptr);
    // Another instance going away leaves the pointer to the registered one intact.
    if (frmLog == this)
        frmLog = nullptr;
}

void TfrmLog::AppendLine(const QString &line)
{
    memLog->appendPlainText(line);
}

QStringList TfrmLog::Lines() const
{
    // The two opening lines count too, so a fresh log returns two entries, and a message
    // containing a line break returns as several.
    return memLog->toPlainText().split(QLatin1Char('\n'));
}

void TfrmLog::btnCopyClick()
{
    // copy() takes only the selection, so everything is selected first.
    memLog->selectAll();
    memLog->copy();
}

void TfrmLog::btnOKClick()
{
    hide();
}
