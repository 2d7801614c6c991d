#include "tools/filters/CombineDialog.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>

TCombineDialog::TCombineDialog(QWidget *Owner, const QString &Name, const QString &Caption,
                               const std::vector<oi::FileFilter> &FrameFilters)
    : QDialog(Owner)
{
    setObjectName(Name);
    setWindowTitle(Caption);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setMinimumSize(420, 360);
    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->installEventFilter(this);
    ScrollBox1->setWidget(Image1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, &TCombineDialog::reject);

    Ask.OpenFile = [this, FrameFilters] {
        auto dlg = oi::CreateOpenDialog(this, FrameFilters);
        return dlg->exec() == QDialog::Accepted && !dlg->selectedFiles().isEmpty() ? dlg->selectedFiles().first()
                                                                                  : QString();
    };
    Ask.Warning = [this](const QString &text) { QMessageBox::warning(this, windowTitle(), text); };
}

void TCombineDialog::ConnectOpen(QPushButton *Button, std::function<void(const QString &File)> Open)
{
    connect(Button, &QPushButton::clicked, this, [this, Open] {
        if (FBusy.Busy())
            return;
        const QString file = Ask.OpenFile ? Ask.OpenFile() : QString();
        if (!file.isEmpty() && !FBusy.Busy())
            Open(file);
    });
}

bool TCombineDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == Image1 && Event->type() == QEvent::MouseButtonPress) {
        const QPoint pos = static_cast<QMouseEvent *>(Event)->position().toPoint();
        PressAt(pos.x(), pos.y());
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TCombineDialog::reject()
{
    if (FBusy.Busy()) {
        FBusy.RequestAbort();
        return;
    }
    QDialog::reject();
}
