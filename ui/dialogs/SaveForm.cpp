/*
 * Collects the save settings for a JPEG, TIFF or PNG file and starts the save. The caller sets
 * FileType and the file name before showing the dialog, which opens the matching tab; Request()
 * then turns that tab's widgets into a TSaveRequest. The Save button hands the request to the
 * Saver callback if there is one, otherwise to SaveThroughImage with ImageContainer, and the
 * outcome becomes the dialog's result. Radio button ids travel unchanged into the request, so the
 * order of the option lists is part of what the savers receive.
 */
#include "ui/dialogs/SaveForm.h"
#include "widgets/DialogPlacement.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "platform/Rounding.h"
#include "widgets/NumEdit.h"
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <algorithm>

namespace {

QButtonGroup *radioGroup(QGroupBox *box, const QStringList &items)
{
    auto *layout = new QVBoxLayout(box);
    auto *group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto *r = new QRadioButton(items[i], box);
        // The id is the item's place in the list, and Request() passes it on as the compression or
        // bit depth. Reordering or inserting items therefore changes what gets saved.
        group->addButton(r, i);
        layout->addWidget(r);
    }
    // The first item is the starting choice. The list must not be empty, since button(0) would
    // then be null.
    group->button(0)->setChecked(true);
    layout->addStretch(1);
    return group;
}

} // namespace

TfrmSave::TfrmSave(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSave"));
    setWindowTitle(QStringLiteral("Save Options"));
    oi::PlaceDialog(this, oi::TDialogPlacement::Screen);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(310, 392);

    auto *outer = new QVBoxLayout(this);
    pgcSave = new QTabWidget(this);
    pgcSave->setObjectName(QStringLiteral("pgcSave"));
    outer->addWidget(pgcSave, 1);

    // JPEG
    tabJPEG = new QWidget;
    auto *jl = new QVBoxLayout(tabJPEG);
    auto *grpQuality = new QGroupBox(QStringLiteral("Quality"), tabJPEG);
    auto *ql = new QGridLayout(grpQuality);
    ql->addWidget(new QLabel(QStringLiteral("Quality level"), grpQuality), 0, 0, 1, 2);
    trkQuality = new QSlider(Qt::Horizontal, grpQuality);
    trkQuality->setObjectName(QStringLiteral("trkQuality"));
    trkQuality->setRange(0, 100);
    trkQuality->setTickInterval(5);
    trkQuality->setTickPosition(QSlider::TicksBelow);
    trkQuality->setValue(75);
    edtQuality = new TNumEdit(grpQuality);
    edtQuality->setObjectName(QStringLiteral("edtQuality"));
    edtQuality->setMaxValue(100);
    edtQuality->setIncrement(1);
    edtQuality->setAllowDec(false);
    // The slider and the number box each get the starting value of 75 by hand, because the
    // connections that keep them in step are made only at the end of the constructor.
    edtQuality->setFloatValue(75);
    edtQuality->setFixedWidth(40);
    ql->addWidget(trkQuality, 1, 0, 1, 2);
    ql->addWidget(edtQuality, 1, 2);
    ql->addWidget(new QLabel(QStringLiteral("Low Quality"), grpQuality), 2, 0, Qt::AlignLeft);
    ql->addWidget(new QLabel(QStringLiteral("High Quality"), grpQuality), 2, 1, Qt::AlignRight);
    jl->addWidget(grpQuality);
    auto *grpOptions = new QGroupBox(QStringLiteral("JPEG Options"), tabJPEG);
    auto *ol = new QVBoxLayout(grpOptions);
    chkProgressive = new QCheckBox(QStringLiteral("Save as progressive JPEG"), grpOptions);
    chkProgressive->setObjectName(QStringLiteral("chkProgressive"));
    chkOptimize = new QCheckBox(QStringLiteral("Optimize the image (slightly smaller file)"), grpOptions);
    chkOptimize->setObjectName(QStringLiteral("chkOptimize"));
    chkOptimize->setVisible(false);
    chkImageOnly = new QCheckBox(QStringLiteral("Save image only (no metadata)"), grpOptions);
    chkImageOnly->setObjectName(QStringLiteral("chkImageOnly"));
    chkImageOnly->setVisible(false);
    ol->addWidget(chkProgressive);
    ol->addWidget(chkOptimize);
    ol->addWidget(chkImageOnly);
    jl->addWidget(grpOptions);
    jl->addStretch(1);
    // The page was created without a parent; addTab gives it to the tab widget, which then owns
    // and deletes it.
    pgcSave->addTab(tabJPEG, QStringLiteral("JPEG"));

    // TIFF
    tabTIFF = new QWidget;
    auto *tl = new QVBoxLayout(tabTIFF);
    grpTIFFCompression = new QGroupBox(QStringLiteral("TIFF Compression"), tabTIFF);
    grpTIFFCompression->setObjectName(QStringLiteral("grpTIFFCompression"));
    // "JPEG" gets id 4, the number that grpTIFFCompressionClick and Request() test for. Moving it
    // in the list means changing both.
    bgTIFFCompression = radioGroup(grpTIFFCompression, {QStringLiteral("None"), QStringLiteral("Packbits"),
                                                        QStringLiteral("Deflate"), QStringLiteral("Adobe Deflate"),
                                                        QStringLiteral("JPEG")});
    grpTIFFBits = new QGroupBox(QStringLiteral("TIFF Bit Depth"), tabTIFF);
    grpTIFFBits->setObjectName(QStringLiteral("grpTIFFBits"));
    // "24-bit RGB" has to stay first, because Request() sends depth 0 whenever JPEG compression is
    // chosen.
    bgTIFFBits = radioGroup(grpTIFFBits, {QStringLiteral("24-bit RGB"), QStringLiteral("48-bit RGB"),
                                          QStringLiteral("96-bit RGB"), QStringLiteral("16-bit Grayscale"),
                                          QStringLiteral("32-bit Grayscale")});
    tl->addWidget(grpTIFFCompression);
    tl->addWidget(grpTIFFBits);
    pgcSave->addTab(tabTIFF, QStringLiteral("TIFF"));

    // PNG
    tabPNG = new QWidget;
    auto *pl = new QVBoxLayout(tabPNG);
    grpPNGOptions = new QGroupBox(QStringLiteral("PNG Options"), tabPNG);
    grpPNGOptions->setObjectName(QStringLiteral("grpPNGOptions"));
    bgPNGOptions = radioGroup(grpPNGOptions, {QStringLiteral("Default compression"), QStringLiteral("Best speed"),
                                              QStringLiteral("Best compression"), QStringLiteral("No compression")});
    grpPNGBitDepth = new QGroupBox(QStringLiteral("PNG Bit Depth"), tabPNG);
    grpPNGBitDepth->setObjectName(QStringLiteral("grpPNGBitDepth"));
    bgPNGBitDepth = radioGroup(grpPNGBitDepth, {QStringLiteral("24-bit RGB"), QStringLiteral("48-bit RGB")});
    pl->addWidget(grpPNGOptions);
    pl->addWidget(grpPNGBitDepth);
    pl->addStretch(1);
    pgcSave->addTab(tabPNG, QStringLiteral("PNG"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);

    // The two quality controls update each other. The circle ends at the slider, which emits
    // valueChanged only when its value really changes.
    connect(trkQuality, &QSlider::valueChanged, this, &TfrmSave::trkQualityChange);
    connect(edtQuality, &TNumEdit::OnUpdated, this, &TfrmSave::edtQualityUpdated);
    // idClicked comes from clicks, not from setChecked(). Code that selects a compression itself
    // must also call grpTIFFCompressionClick, or the depth group keeps its old enabled state.
    connect(bgTIFFCompression, &QButtonGroup::idClicked, this, &TfrmSave::grpTIFFCompressionClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmSave::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSave::btnCancelClick);
}

TfrmSave::~TfrmSave() = default;

void TfrmSave::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Runs at every show event, so FileType must be set before the dialog is shown, and reopening
    // it brings back the tab of the current type.
    FormShow();
}

void TfrmSave::FormShow()
{
    switch (FileType) {
    case FIF_JPEG: pgcSave->setCurrentWidget(tabJPEG); break;
    case FIF_TIFF: pgcSave->setCurrentWidget(tabTIFF); break;
    case FIF_PNG: pgcSave->setCurrentWidget(tabPNG); break;
    // Other file types have no tab here, so the one last selected stays in front.
    default: break;
    }
}

void TfrmSave::trkQualityChange()
{
    edtQuality->setFloatValue(trkQuality->value());
}

void TfrmSave::edtQualityUpdated()
{
    // Rounds to a whole step, halves to even, and limits the result to the slider's range: 82.5
    // becomes 82 and 130 would become 100.
    trkQuality->setValue(std::clamp(oi::roundHalfEven32(edtQuality->FloatValue()), 0, 100));
}

// The JPEG codec inside TIFF takes 8-bit samples only: the depth is not a
// choice then (the save uses 24-bit RGB), but the earlier choice is kept.
void TfrmSave::grpTIFFCompressionClick()
{
    grpTIFFBits->setEnabled(bgTIFFCompression->checkedId() != 4);
}

// Reads the page that belongs to FileType, not the tab the user left open, so settings changed on
// another tab do not reach the request. For other types only the type and file name are filled in,
// and the rest keeps the defaults of TSaveRequest.
TSaveRequest TfrmSave::Request() const
{
    TSaveRequest r;
    r.FileType = FileType;
    r.FileName = FileName;
    switch (FileType) {
    case FIF_JPEG:
        r.Quality = trkQuality->value();
        r.Progressive = chkProgressive->isChecked();
        break;
    case FIF_TIFF:
        r.Compression = bgTIFFCompression->checkedId();
        // With JPEG compression the depth group is disabled but still has a checked button. If
        // "96-bit RGB" (id 2) was chosen earlier, the request still carries 0.
        r.BitDepth = r.Compression == 4 ? 0 : bgTIFFBits->checkedId();
        break;
    case FIF_PNG:
        r.Compression = bgPNGOptions->checkedId();
        r.BitDepth = bgPNGBitDepth->checkedId();
        break;
    default:
        break;
    }
    return r;
}

bool TfrmSave::SaveThroughImage(TFImage &Image, const TSaveRequest &Request)
{
    bool ok = false;
    switch (Request.FileType) {
    // SaveJPEGImage reports success as 0, while the other two savers return true for it, hence the
    // comparison. Returning here also skips the error box below, so a failed JPEG save does not
    // show two.
    case FIF_JPEG:
        // The saver shows its own box.
        return Image.SaveJPEGImage(Request.FileName, Request.Quality, Request.Progressive, false, false) == 0;
    case FIF_TIFF: ok = Image.SaveTIFFImage(Request.FileName, Request.Compression, Request.BitDepth); break;
    case FIF_PNG: ok = Image.SavePNGImage(Request.FileName, Request.Compression, Request.BitDepth); break;
    // A type without a saver counts as a failure, and the user gets the error box for it.
    default: ok = false; break;
    }
    // These savers only log: the user must see the failure too.
    if (!ok)
        ShowErrorBox(QStringLiteral("ERROR: Could not save file: ") + Request.FileName + QLatin1Char('.'));
    return ok;
}

void TfrmSave::btnSaveClick()
{
    const TSaveRequest r = Request();
    // Stays false when neither Saver nor ImageContainer is set, so the dialog then ends as
    // rejected without saving. When both are set, Saver alone does the work.
    bool ok = false;
    if (Saver)
        ok = Saver(r);
    else if (ImageContainer)
        ok = SaveThroughImage(*ImageContainer, r);
    // The dialog closes even when the save failed. To the caller a failed save and a cancelled
    // dialog look the same: both return Rejected.
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

void TfrmSave::btnCancelClick()
{
    done(QDialog::Rejected);
}
