/*
 * Provides the shared window behaviour of the combine dialogs, leaving the reaction to a press on
 * the picture to the derived class. The constructor makes the preview and the buttons but sets no
 * layout; a derived class builds its groups and then places everything with one call to
 * ArrangeColumns. File choice and warnings go through replaceable callbacks. The busy guard is the
 * shared state: it blocks opening frames and turns closing into a stop request.
 */
#include "tools/filters/CombineDialog.h"
#include "widgets/DialogButtons.h"

#include "tools/common/ToolControls.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGroupBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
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
    // The label was made without a parent; the scroll area takes ownership of it here.
    ScrollBox1->setWidget(Image1);
    oi::createOkCancel(this, btnOK, btnCancel);
    connect(btnCancel, &QPushButton::clicked, this, &TCombineDialog::reject);

    // The filters are captured by value because the callback runs long after the constructor's
    // argument is gone.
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
        // The guard is tested again because the file dialog runs its own event loop, during which
        // work may have started.
        if (!file.isEmpty() && !FBusy.Busy())
            Open(file);
    });
}

void TCombineDialog::AddFramesTab(QTabWidget *Tabs, const QString &Caption, const QStringList &Names,
                                  oi::combine::TFrameControls *Frames, double IntensityMin,
                                  const std::function<void(int Index, const QString &File)> &Open)
{
    auto *tab = new QWidget(Tabs);
    auto *column = new QVBoxLayout(tab);
    for (int i = 0; i < Names.size(); ++i) {
        // Frames must have room for an entry per name; its pointers are filled in the order of
        // Names, and the same index goes to Open.
        Frames[i] = oi::combine::FrameControls(tab, Names[i], Names[i] + QStringLiteral(" Image"), IntensityMin);
        column->addWidget(Frames[i].Group);
        ConnectOpen(Frames[i].Open, [Open, i](const QString &file) { Open(i, file); });
    }
    Tabs->addTab(tab, Caption);
}

QGroupBox *TCombineDialog::AlignSizeGroup(QWidget *Parent, const QString &Title, QButtonGroup *&Items)
{
    auto *group = new QGroupBox(Title, Parent);
    group->setObjectName(QStringLiteral("grpAlignSize"));
    // The order of these items must match AlignSide, which turns the index into a side by
    // shifting.
    Items = oi::tooldlg::radioGroup(group,
                                    {QStringLiteral("64 x 64"), QStringLiteral("128 x 128"), QStringLiteral("256 x 256"),
                                     QStringLiteral("512 x 512")},
                                    1);
    return group;
}

void TCombineDialog::ArrangeColumns(std::initializer_list<QWidget *> Left, QWidget *Preview)
{
    auto *left = new QVBoxLayout;
    for (QWidget *w : Left)
        left->addWidget(w);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    left->addLayout(buttons);
    // This becomes the dialog's own layout, and a widget can have only one, so call this once,
    // after the widgets exist.
    auto *outer = new QHBoxLayout(this);
    outer->addLayout(left);
    outer->addWidget(Preview, 1);
}

// Item 0 gives 64, 1 gives 128 and 3 gives 512. The clamp keeps the shift in range: -1, as from a
// group with nothing checked, gives 64.
int TCombineDialog::AlignSide(int Item) { return 64 << std::clamp(Item, 0, 3); }

bool TCombineDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == Image1 && Event->type() == QEvent::MouseButtonPress) {
        // The position is relative to the label, not the visible part of the scroll box, so
        // scrolling needs no correction.
        const QPoint pos = static_cast<QMouseEvent *>(Event)->position().toPoint();
        PressAt(pos.x(), pos.y());
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TCombineDialog::reject()
{
    // The dialog must stay open until the loop has left, so a close during work only records the
    // request and returns.
    if (FBusy.Busy()) {
        FBusy.RequestAbort();
        return;
    }
    QDialog::reject();
}
