#pragma once
// The log window: every line the program logs, to read, copy and close.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TfrmLog : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLog(QWidget *parent = nullptr);
    ~TfrmLog() override;

    QPlainTextEdit *memLog = nullptr;
    QPushButton *btnCopy = nullptr;
    QPushButton *btnOK = nullptr;

    // The memo's lines, in order.
    QStringList Lines() const;

public Q_SLOTS:
    void btnCopyClick();
    void btnOKClick();

private:
    void AppendLine(const QString &line);
};

// The one log window, created by the program entry after the main window.
extern TfrmLog *frmLog;
