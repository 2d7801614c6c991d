#pragma once
// "Levels and Histogram Options": the auto-levels clipping points and how the
// Levels panel's histogram is scaled and drawn.
#include <QDialog>

class QComboBox;
class QPushButton;
class TNumEdit;

class TfrmAutoOptions : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAutoOptions(QWidget *parent = nullptr);

    TNumEdit *edtBlackClip = nullptr;
    TNumEdit *edtWhiteClip = nullptr;
    QComboBox *cmbHistogramScale = nullptr;
    QComboBox *cmbChartStyle = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *brnCancel = nullptr;
};
