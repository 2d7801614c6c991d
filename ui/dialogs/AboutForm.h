#pragma once
// "About Ondrel Image": version, build, and the product's web address.
#include <QDialog>
#include <QString>
#include <cstddef>

class QLabel;
class QPushButton;

class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);
    ~TfrmAbout() override;

    QLabel *imgLogo = nullptr;
    QLabel *lblNotice = nullptr;
    QLabel *lblMinorVersion = nullptr;
    QLabel *lblWinType = nullptr;
    QLabel *lblInvitation = nullptr;
    QPushButton *btnHomePage = nullptr;
    QPushButton *btnOK = nullptr;

    // The build's word size as the box names it.
    static QString BitnessText(std::size_t PointerSize);

    void btnHomePageClick();

protected:
    void showEvent(QShowEvent *e) override;
};
