/*
 * Shows the name, location, size, times, attributes, icon and type of the file named by
 * CurrentFile, which must be set before the dialog is shown. The constructor builds the page with
 * placeholders only. Each show event then runs FormShow, which reads the file's details afresh and
 * finishes with ShowFileIconAndType. Fields that a run doesn't reach keep their earlier text, so a
 * reused dialog can still hold values from the previous file.
 */
#include "ui/dialogs/FilePropertiesForm.h"
#include "widgets/DialogPlacement.h"
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

namespace {

// Stands in a field that has not been filled yet and for a time that is not available.
const QString kNone = QStringLiteral("---");

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A file system may not record every time, creation above all; Qt then returns an invalid date,
// which becomes the placeholder. Valid times are shown in local time and the user's short format.
QString timeText(const QDateTime &t)
{
    if (!t.isValid())
        return kNone;
    return QLocale().toString(t.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

TfrmFileProperties::TfrmFileProperties(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFileProperties"));
    setWindowTitle(QStringLiteral("Properties"));
    oi::PlaceDialog(this, oi::TDialogPlacement::Screen);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(360, 470);

    auto *outer = new QVBoxLayout(this);
    auto *pages = new QTabWidget(this);
    auto *general = new QWidget;
    pages->addTab(general, QStringLiteral("General"));
    outer->addWidget(pages, 1);

    auto *g = new QGridLayout(general);
    g->setColumnStretch(1, 1);
    Image1 = new QLabel(general);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(32, 32);
    lblName = new QLabel(QStringLiteral("Untitled"), general);
    lblName->setObjectName(QStringLiteral("lblName"));
    g->addWidget(Image1, 0, 0);
    g->addWidget(lblName, 0, 1);
    g->addWidget(separator(general), 1, 0, 1, 2);

    // The next free grid row, shared by reference with the lambda below, so the order of the calls
    // is the order on screen. Type, location and size take rows 2 to 4, a separator 5, the times 6
    // to 8, another separator 9 and the attributes 10.
    int row = 2;
    auto field = [&](const char *name, const QString &caption) {
        auto *value = new QLabel(kNone, general);
        value->setObjectName(QLatin1String(name));
        value->setTextInteractionFlags(Qt::NoTextInteraction);
        g->addWidget(new QLabel(caption, general), row, 0, Qt::AlignTop);
        g->addWidget(value, row, 1);
        ++row;
        return value;
    };
    lblType = field("lblType", QStringLiteral("Type:"));
    lblLocation = field("lblLocation", QStringLiteral("Location:"));
    lblLocation->setWordWrap(true);
    // Keeps room for two lines of text, since a long path wraps.
    lblLocation->setMinimumHeight(2 * lblLocation->fontMetrics().height());
    lblSize = field("lblSize", QStringLiteral("Size:"));
    g->addWidget(separator(general), row++, 0, 1, 2);
    lblCreated = field("lblCreated", QStringLiteral("Created:"));
    lblModified = field("lblModified", QStringLiteral("Modified:"));
    lblAccessed = field("lblAccessed", QStringLiteral("Accessed:"));
    g->addWidget(separator(general), row++, 0, 1, 2);

    g->addWidget(new QLabel(QStringLiteral("Attributes:"), general), row, 0, Qt::AlignTop);
    auto *attrs = new QGridLayout;
    // The boxes are disabled because they only report state. Here r and c are cells of the nested
    // attribute grid, not of the page grid.
    auto check = [&](const char *name, const QString &caption, int r, int c) {
        auto *box = new QCheckBox(caption, general);
        box->setObjectName(QLatin1String(name));
        box->setEnabled(false);
        attrs->addWidget(box, r, c);
        return box;
    };
    chkReadOnly = check("chkReadOnly", QStringLiteral("Read only"), 0, 0);
    chkArchive = check("chkArchive", QStringLiteral("Archive"), 0, 1);
    chkHidden = check("chkHidden", QStringLiteral("Hidden"), 1, 0);
    chkSystem = check("chkSystem", QStringLiteral("System"), 1, 1);
    // The caption above did not advance the row, so the boxes land beside it in row 10. The row
    // after them, 11, is empty and takes the spare height.
    g->addLayout(attrs, row++, 1);
    g->setRowStretch(row, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    buttons->addWidget(btnOK);
    outer->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmFileProperties::~TfrmFileProperties() = default;

// Gives the size in units of 1024 bytes with one decimal, then the exact count: 1536 becomes
// "1.5KB (1536 bytes)" where the decimal sign is a point. Group separators are left out on this
// local copy of the locale, so 2048000 bytes start with "2000.0KB" and the application's default
// locale is not changed.
QString TfrmFileProperties::SizeText(qint64 Bytes)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<double>(Bytes) / 1024.0, 'f', 1) + QStringLiteral("KB (")
           + QString::number(Bytes) + QStringLiteral(" bytes)");
}

void TfrmFileProperties::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

// Any failure ends the filling where it happened; what was filled stays.
void TfrmFileProperties::FormShow()
{
    if (CurrentFile.isEmpty())
        return;
    try {
        const QFileInfo info(CurrentFile);
        // Title and name need only the path, so they are set before the existence check and a
        // missing file is still named.
        setWindowTitle(info.fileName() + QStringLiteral(" Properties"));
        lblName->setText(info.fileName());

        // Hidden files are looked up like any other.
        if (!info.exists())
            return;

        lblLocation->setText(QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/')));
        lblSize->setText(SizeText(info.size()));
        lblCreated->setText(timeText(info.birthTime()));
        lblAccessed->setText(timeText(info.lastRead()));
        lblModified->setText(timeText(info.lastModified()));

        // Derived from whether the file can be written, not read from an attribute of its own.
        chkReadOnly->setChecked(!info.isWritable());
        // Goes by the name alone, following the Unix convention: .profile is ticked, photo.jpg is
        // not.
        chkHidden->setChecked(info.fileName().startsWith(QLatin1Char('.')));
        chkSystem->setChecked(false);
        chkArchive->setChecked(false);

        ShowFileIconAndType(info.absoluteFilePath());
    } catch (const std::exception &) {
    } catch (...) {
    }
}

// The type is the readable description from Qt's MIME database, cut to 80 characters to fit the
// narrow window. An empty description leaves the label as it was.
void TfrmFileProperties::ShowFileIconAndType(const QString &Path)
{
    const QFileInfo info(Path);
    const QIcon icon = QFileIconProvider().icon(info);
    // QIcon never scales a pixmap up, so a small icon may come out below 32 by 32; the label's
    // fixed size keeps the layout steady.
    Image1->setPixmap(icon.pixmap(32, 32));
    QString type = QMimeDatabase().mimeTypeForFile(info).comment();
    if (type.size() > 80)
        type.truncate(80);
    if (!type.isEmpty())
        lblType->setText(type);
}
