#pragma once
// The "Progress" window of the wavelet layer calculation. The program entry
// creates it once and nothing shows it; since every window receives the
// broadcast messages, it follows the layer progress of any wavelet worker
// (its bar) and takes WM_WAVELET_LAYERS_READY as its result OK, without
// showing or closing itself.
#include "platform/Messaging.h"
#include <QDialog>

class QLabel;
class QProgressBar;
class TWaveletSharpenThread;

class TfrmProgress : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget *parent = nullptr);
    ~TfrmProgress() override;

    // The worker whose layers a shown window starts; not owned.
    TWaveletSharpenThread *Target = nullptr;
    QLabel *lblStatus = nullptr;
    QProgressBar *pgbProgress = nullptr;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    oi::MessageReceiverRegistration m_messages{this};
};

extern TfrmProgress *frmProgress;
