#pragma once
// "Ondrel Image Preferences". Nothing in the program reads its choices and no
// command opens it.
#include <QColor>
#include <QDialog>

class QCheckBox;
class QColorDialog;
class QLabel;
class QPushButton;

class TfrmPreferences : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmPreferences(QWidget *parent = nullptr);
    ~TfrmPreferences() override;

    QCheckBox *chkUseThreading = nullptr;
    QLabel *imgBG = nullptr;
    QPushButton *btnFormBackgroundColor = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QColorDialog *dlgColor = nullptr;

    QColor BackgroundColor() const { return FBGColor; }

    void btnFormBackgroundColorClick();
    void btnCancelClick();

private:
    QColor FBGColor;
};
