/*
 * Builds a dialog's OK and Cancel pair and, if wanted, the right-aligned row that holds them; no
 * click is connected here, so the caller wires both buttons through the pointers it gets back.
 */
#include "widgets/DialogButtons.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace oi {

void createOkCancel(QWidget *parent, QPushButton *&ok, QPushButton *&cancel)
{
    ok = new QPushButton(QStringLiteral("OK"), parent);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), parent);
    cancel->setObjectName(QStringLiteral("btnCancel"));
}

QHBoxLayout *okCancelRow(QWidget *parent, QPushButton *&ok, QPushButton *&cancel)
{
    createOkCancel(parent, ok, cancel);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace oi
