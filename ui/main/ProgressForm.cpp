#include "ui/main/ProgressForm.h"
#include <QProgressBar>
#include <QVBoxLayout>

TfrmProgress *frmProgress = nullptr;

TfrmProgress::TfrmProgress(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    layout->addWidget(ProgressBar);
    resize(320, 60);
    if (!frmProgress)
        frmProgress = this;
}

TfrmProgress::~TfrmProgress()
{
    if (frmProgress == this)
        frmProgress = nullptr;
}

bool TfrmProgress::event(QEvent *e)
{
    if (e->type() == oi::OIMessageEvent::eventType()) {
        const auto *m = static_cast<const oi::OIMessageEvent *>(e);
        if (m->msg == oi::WM_WAVELET_PROGRESS)
            ProgressBar->setValue(static_cast<int>(m->wParam));
        else if (m->msg == oi::WM_WAVELET_LAYERS_READY && isVisible())
            done(QDialog::Accepted);
        return true;
    }
    return QDialog::event(e);
}
