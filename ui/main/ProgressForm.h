#pragma once
// The "Progress" window of the wavelet layer calculation. The program entry
// creates it once; the wavelet tool sets Target and shows it.
#include "platform/Messaging.h"
#include <QDialog>

class QProgressBar;
class TWaveletSharpenThread;

class TfrmProgress : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget *parent = nullptr);
    ~TfrmProgress() override;

    TWaveletSharpenThread *Target = nullptr;
    QProgressBar *ProgressBar = nullptr;

protected:
    bool event(QEvent *e) override;

private:
    oi::MessageReceiverRegistration m_messages{this};
};

extern TfrmProgress *frmProgress;
