/*
 * Builds a fixed 439 by 265 box with hard-coded geometry: a black band with a painted picture on
 * the left, white text and two buttons on the right. The constructor creates all the widgets as
 * children of the dialog or of the band, so Qt deletes them with it. The word-size line starts
 * empty and is filled by each show event; the address button opens the same constant that it shows
 * as its caption.
 */
#include "ui/dialogs/AboutForm.h"
#include "widgets/DialogPlacement.h"
#include "ui/main/WebAddresses.h"
#include <QDesktopServices>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

namespace {

// The program's picture: a lens over a mountain horizon.
QPixmap programPicture()
{
    QPixmap pm(128, 128);
    // A new pixmap holds undefined pixels, so it must be filled first. Black also lets the corners
    // outside the lens merge with the black band behind the picture.
    pm.fill(Qt::black);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 16, 0, 112);
    sky.setColorAt(0, QColor(0x20, 0x40, 0x90));
    sky.setColorAt(1, QColor(0xE0, 0x90, 0x40));
    p.setBrush(sky);
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 6));
    // The 6-wide pen is centred on the circle of radius 50 around (64, 64), so the ring covers
    // radii 47 to 53.
    p.drawEllipse(QRectF(14, 14, 100, 100));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    // The base corners lie about 51 and 53 from the centre, so they end on the ring instead of
    // showing beyond it.
    const QPointF hills[] = {{24, 96}, {52, 60}, {70, 82}, {86, 66}, {106, 96}};
    p.drawPolygon(hills, 5);
    return pm;
}

// The dialog's palette changes only the background, so each label needs its own white text colour.
// The object name is read as Latin-1.
QLabel *whiteLabel(const QString &text, QWidget *parent, const char *name)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    return l;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Ondrel Image"));
    oi::PlaceDialog(this, oi::TDialogPlacement::Screen);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(439, 265);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    setPalette(pal);

    auto *band = new QWidget(this);
    band->setGeometry(0, 0, 161, 265);
    // A plain child widget paints no background by default; without this the dialog's grey would
    // show through the band.
    band->setAutoFillBackground(true);
    QPalette bandPal = band->palette();
    bandPal.setColor(QPalette::Window, Qt::black);
    band->setPalette(bandPal);
    imgLogo = new QLabel(band);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(programPicture());
    imgLogo->setGeometry(16, 24, 128, 128);

    // The text column starts 15 pixels right of the band and is 439 - 176 - 12 = 251 wide. It ends
    // at 427, as does the OK button (352 + 75).
    const int x = 176, w = 439 - x - 12;
    lblNotice = whiteLabel(QStringLiteral("Ondrel Image restores and enhances photographs and astronomical "
                                          "images.\n\nCopyright \u00A9 Tarnwick Works. All rights reserved."),
                           this, "lblNotice");
    lblNotice->setWordWrap(true);
    lblNotice->setGeometry(x, 20, w, 80);
    lblMinorVersion = whiteLabel(QStringLiteral("Version: 5.1.4.0"), this, "lblMinorVersion");
    lblMinorVersion->setGeometry(x, 108, w, 16);
    lblWinType = whiteLabel(QString(), this, "lblWinType");
    lblWinType->setGeometry(x, 126, w, 16);
    lblInvitation = whiteLabel(QStringLiteral("For news, tutorials and updates, visit our web site:"), this,
                               "lblInvitation");
    lblInvitation->setWordWrap(true);
    lblInvitation->setGeometry(x, 154, w, 32);
    btnHomePage = new QPushButton(QString::fromLatin1(oi::kHomePageAddress), this);
    btnHomePage->setObjectName(QStringLiteral("btnHomePage"));
    btnHomePage->setFlat(true);
    btnHomePage->setCursor(Qt::PointingHandCursor);
    btnHomePage->setStyleSheet(QStringLiteral("QPushButton { color: #80C0FF; text-align: left; border: 0px; }"));
    btnHomePage->setGeometry(x, 188, w, 20);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setGeometry(439 - 12 - 75, 265 - 12 - 25, 75, 25);

    connect(btnHomePage, &QPushButton::clicked, this, &TfrmAbout::btnHomePageClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmAbout::~TfrmAbout() = default;

// Taking the size as an argument lets either answer be had from any build: 8 gives the 64-bit
// text, 4 the 32-bit one.
QString TfrmAbout::BitnessText(std::size_t PointerSize)
{
    return PointerSize >= 8 ? QStringLiteral("64-bit (x64)") : QStringLiteral("32-bit (x86)");
}

void TfrmAbout::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The pointer size is fixed at compile time, so this names the running program's build, not
    // the system's word size.
    lblWinType->setText(BitnessText(sizeof(void *)));
}

void TfrmAbout::btnHomePageClick()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(oi::kHomePageAddress)));
}
