/*
 * Builds a fixed-size window with a status label and a 0 to 100 bar, and lets the program's own
 * messages, which arrive through event(), move the bar or set the dialog result. The constructor
 * publishes the first instance in frmProgress and the destructor withdraws it. Code that reads the
 * pointer must therefore allow for null.
 */
#include "ui/main/ProgressForm.h"
#include "widgets/DialogPlacement.h"
#include "tools/multiscale/WaveletSharpenThread.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TfrmProgress *frmProgress = nullptr;

TfrmProgress::TfrmProgress(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowMinMaxButtonsHint)
{
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(this);
    lblStatus = new QLabel(QStringLiteral("Processing. Please wait..."), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    pgbProgress = new QProgressBar(this);
    pgbProgress->setObjectName(QStringLiteral("pgbProgress"));
    pgbProgress->setRange(0, 100);
    pgbProgress->setValue(0);
    layout->addWidget(lblStatus);
    layout->addWidget(pgbProgress);
    setFixedSize(345, 90);
    oi::PlaceDialog(this, oi::TDialogPlacement::Screen);
    // A later instance leaves the pointer with the first one, which is why the destructor compares
    // before it clears.
    if (!frmProgress)
        frmProgress = this;
}

TfrmProgress::~TfrmProgress()
{
    if (frmProgress == this)
        frmProgress = nullptr;
}

void TfrmProgress::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Nothing sets Target today; a shown window without one starts nothing.
    if (Target)
        Target->StartPreparation();
}

bool TfrmProgress::event(QEvent *e)
{
    if (e->type() == oi::OIMessageEvent::eventType()) {
        const auto *m = static_cast<const oi::OIMessageEvent *>(e);
        if (m->msg == oi::WM_WAVELET_PROGRESS)
            pgbProgress->setValue(static_cast<int>(m->wParam));
        else if (m->msg == oi::WM_WAVELET_LAYERS_READY)
            setResult(QDialog::Accepted);
        // Program messages end here, even those neither branch knows. Other events must reach
        // QDialog::event, which dispatches a show event to showEvent.
        return true;
    }
    return QDialog::event(e);
}
