#pragma once
// "Properties": name, type, folder, size, times and attributes of the image's
// file.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

class TfrmFileProperties : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmFileProperties(QWidget *parent = nullptr);
    ~TfrmFileProperties() override;

    // Full path of the file to describe; may be empty.
    QString CurrentFile;

    QLabel *Image1 = nullptr;
    QLabel *lblName = nullptr;
    QLabel *lblType = nullptr;
    QLabel *lblLocation = nullptr;
    QLabel *lblSize = nullptr;
    QLabel *lblCreated = nullptr;
    QLabel *lblModified = nullptr;
    QLabel *lblAccessed = nullptr;
    QCheckBox *chkReadOnly = nullptr;
    QCheckBox *chkArchive = nullptr;
    QCheckBox *chkHidden = nullptr;
    QCheckBox *chkSystem = nullptr;
    QPushButton *btnOK = nullptr;

    // Fills the fields from CurrentFile; runs when the dialog is shown.
    void FormShow();

    // "12.3KB (12601 bytes)".
    static QString SizeText(qint64 Bytes);

protected:
    void showEvent(QShowEvent *e) override;

private:
    void ShowFileIconAndType(const QString &Path);
};
