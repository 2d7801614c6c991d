#include "tools/common/BatchProcessingForm.h"
#include "widgets/DialogPlacement.h"

#include "core/Logging.h"
#include "platform/Rounding.h"
#include "widgets/NumEdit.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <limits>

void SetChildControlsEnabled(QWidget *Control, bool Enabled)
{
    if (!Control)
        return;
    for (QObject *o : Control->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow())
            continue;
        w->setEnabled(Enabled);
        SetChildControlsEnabled(w, Enabled);
    }
}

int BatchCounterValue(double FieldValue)
{
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    if (!(FieldValue <= kMax))
        FieldValue = kMax; // also NaN, which the edit never yields
    if (FieldValue < std::numeric_limits<int32_t>::min())
        FieldValue = std::numeric_limits<int32_t>::min();
    return static_cast<int>(oi::roundHalfEven(FieldValue));
}

namespace {

const char *kOpenFilter =
    "Common File Formats (*.jpg *.jpeg *.tif *.tiff *.hdr *.exr *.bmp *.png *.psd *.pbm *.j2k *.mng *.fit *.fts *.fits);;"
    "JPEG Files (*.jpg, *.jpeg) (*.jpg *.jpeg);;"
    "TIFF Files (*.tif, *.tiff) (*.tif *.tiff);;"
    "HDR Files (*.hdr) (*.hdr);;"
    "EXR Files (*.exr) (*.exr);;"
    "Bitmap Files (*.bmp) (*.bmp);;"
    "PNG Files (*.png) (*.png);;"
    "Photoshop Files (*.psd) (*.psd);;"
    "PBM Files (*.pbm) (*.pbm);;"
    "JPEG-2000 Files (*.j2k) (*.j2k);;"
    "MNG Files (*.mng) (*.mng);;"
    "FITS Files (*.fit, *.fts, *.fits) (*.fit *.fts *.fits);;"
    "RAW Files (*.*) (*)"
    ";;All Files (*.*) (*)";

QComboBox *dropDown(QWidget *parent, const char *name, const QStringList &items, int index)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setCurrentIndex(index);
    return c;
}

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

TfrmBatchProcessing::TfrmBatchProcessing(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frmBatchProcessing"));
    setWindowTitle(QStringLiteral("Batch Processing"));
    oi::PlaceDialog(this, oi::TDialogPlacement::Owner);
    setFixedSize(785, 551);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);

    auto *root = new QHBoxLayout(this);

    auto *grpFiles = new QGroupBox(QStringLiteral("Files to Process"), this);
    grpFiles->setObjectName(QStringLiteral("grpFiles"));
    auto *filesLayout = new QVBoxLayout(grpFiles);
    lstFiles = new QListWidget(grpFiles);
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    grpFiles->setFixedWidth(360);
    filesLayout->addWidget(lstFiles, 1);
    auto *fileButtons = new QHBoxLayout;
    btnAddFiles = button(grpFiles, "btnAddFiles", QStringLiteral("Add Files..."));
    btnClearFiles = button(grpFiles, "btnClearFiles", QStringLiteral("Clear"));
    fileButtons->addWidget(btnAddFiles);
    fileButtons->addWidget(btnClearFiles);
    fileButtons->addStretch();
    filesLayout->addLayout(fileButtons);
    root->addWidget(grpFiles);

    auto *right = new QVBoxLayout;
    root->addLayout(right, 1);

    grpOutput = new QGroupBox(QStringLiteral("Output Type"), this);
    grpOutput->setObjectName(QStringLiteral("grpOutput"));
    auto *out = new QGridLayout(grpOutput);
    radJPEG = new QRadioButton(QStringLiteral("JPEG"), grpOutput);
    radJPEG->setObjectName(QStringLiteral("radJPEG"));
    radJPEG->setChecked(true);
    lblJPEGCompression = label(grpOutput, "lblJPEGCompression", QStringLiteral("Compression"));
    trkJPEGCompression = new QSlider(Qt::Horizontal, grpOutput);
    trkJPEGCompression->setObjectName(QStringLiteral("trkJPEGCompression"));
    trkJPEGCompression->setRange(1, 100);
    trkJPEGCompression->setTickInterval(5);
    trkJPEGCompression->setTickPosition(QSlider::TicksBelow);
    trkJPEGCompression->setValue(75);
    edtJPEGCompression = new TNumEdit(grpOutput);
    edtJPEGCompression->setObjectName(QStringLiteral("edtJPEGCompression"));
    edtJPEGCompression->setMaxValue(100);
    edtJPEGCompression->setMinValue(1);
    edtJPEGCompression->setIncrement(1);
    edtJPEGCompression->setFloatValue(75);
    edtJPEGCompression->setFixedWidth(50);
    radTIFF = new QRadioButton(QStringLiteral("TIFF"), grpOutput);
    radTIFF->setObjectName(QStringLiteral("radTIFF"));
    lblTIFFCompression = label(grpOutput, "lblTIFFCompression", QStringLiteral("Compression"));
    cmbTIFFCompression = dropDown(grpOutput, "cmbTIFFCompression",
                                  {QStringLiteral("None"), QStringLiteral("Packbits"), QStringLiteral("Deflate"),
                                   QStringLiteral("Adobe Deflate"), QStringLiteral("JPEG")},
                                  0);
    lblTIFFBitDepth = label(grpOutput, "lblTIFFBitDepth", QStringLiteral("Bit Depth"));
    cmbTIFFBitDepth = dropDown(grpOutput, "cmbTIFFBitDepth",
                               {QStringLiteral("24-bit"), QStringLiteral("48-bit"), QStringLiteral("96-bit"),
                                QStringLiteral("16-bit Grayscale"), QStringLiteral("32-bit Grayscale")},
                               0);
    radPNG = new QRadioButton(QStringLiteral("PNG"), grpOutput);
    radPNG->setObjectName(QStringLiteral("radPNG"));
    lblPNGCompression = label(grpOutput, "lblPNGCompression", QStringLiteral("Compression"));
    cmbPNGCompression = dropDown(grpOutput, "cmbPNGCompression",
                                 {QStringLiteral("None"), QStringLiteral("Default"), QStringLiteral("Best Speed"),
                                  QStringLiteral("Best Compression")},
                                 1);
    lblPNGBitDepth = label(grpOutput, "lblPNGBitDepth", QStringLiteral("Bit Depth"));
    cmbPNGBitDepth = dropDown(grpOutput, "cmbPNGBitDepth", {QStringLiteral("24-bit"), QStringLiteral("48-bit")}, 0);

    out->addWidget(radJPEG, 0, 0);
    out->addWidget(lblJPEGCompression, 0, 1);
    out->addWidget(trkJPEGCompression, 0, 2, 1, 2);
    out->addWidget(edtJPEGCompression, 0, 4);
    out->addWidget(radTIFF, 1, 0);
    out->addWidget(lblTIFFCompression, 1, 1);
    out->addWidget(cmbTIFFCompression, 1, 2);
    out->addWidget(lblTIFFBitDepth, 1, 3);
    out->addWidget(cmbTIFFBitDepth, 1, 4);
    out->addWidget(radPNG, 2, 0);
    out->addWidget(lblPNGCompression, 2, 1);
    out->addWidget(cmbPNGCompression, 2, 2);
    out->addWidget(lblPNGBitDepth, 2, 3);
    out->addWidget(cmbPNGBitDepth, 2, 4);
    right->addWidget(grpOutput);

    auto *grpNames = new QGroupBox(QStringLiteral("Output Folder and Filenames"), this);
    grpNames->setObjectName(QStringLiteral("grpFolder"));
    auto *names = new QGridLayout(grpNames);
    lblOutFolder = label(grpNames, "lblOutFolder", QStringLiteral("Output Folder"));
    edtOutFolder = new QLineEdit(grpNames);
    edtOutFolder->setObjectName(QStringLiteral("edtOutFolder"));
    btnBrowseFolder = button(grpNames, "btnBrowseFolder", QStringLiteral("..."));
    btnBrowseFolder->setFixedWidth(30);
    lblFilenames = label(grpNames, "lblFilenames", QStringLiteral("Output filenames"));
    edtFilenames = new QLineEdit(QStringLiteral("$O_OndrelImage_$C"), grpNames);
    edtFilenames->setObjectName(QStringLiteral("edtFilenames"));
    edtCounter = new TNumEdit(grpNames);
    edtCounter->setObjectName(QStringLiteral("edtCounter"));
    edtCounter->setMaxValue(2e32);
    edtCounter->setMinValue(0);
    edtCounter->setIncrement(1);
    edtCounter->setAllowDec(true);
    edtCounter->setAllowNeg(true);
    edtCounter->setFloatValue(1);
    names->addWidget(lblOutFolder, 0, 0);
    names->addWidget(edtOutFolder, 0, 1, 1, 2);
    names->addWidget(btnBrowseFolder, 0, 3);
    names->addWidget(lblFilenames, 1, 0);
    names->addWidget(edtFilenames, 1, 1, 1, 3);
    // The token legend in two columns under the template.
    auto *legend = new QGridLayout;
    legend->addWidget(label(grpNames, "lblLegendO", QStringLiteral("$O = Original filename")), 0, 0);
    legend->addWidget(label(grpNames, "lblLegendB", QStringLiteral("$B = Bit depth")), 0, 1);
    legend->addWidget(label(grpNames, "lblLegendT", QStringLiteral("$T = Current time")), 1, 0);
    legend->addWidget(label(grpNames, "lblLegendS", QStringLiteral("$S = Image dimensions")), 1, 1);
    legend->addWidget(label(grpNames, "lblLegendD", QStringLiteral("$D = Current date")), 2, 0);
    auto *counterRow = new QHBoxLayout;
    counterRow->addWidget(label(grpNames, "lblLegendC", QStringLiteral("$C = Counter from")));
    edtCounter->setFixedWidth(60);
    counterRow->addWidget(edtCounter);
    counterRow->addStretch();
    legend->addLayout(counterRow, 2, 1);
    names->addLayout(legend, 2, 0, 1, 4);
    right->addWidget(grpNames);
    right->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnStart = button(this, "btnStart", QStringLiteral("Start"));
    btnClose = button(this, "btnClose", QStringLiteral("Cancel"));
    btnStart->setFixedSize(75, 25);
    btnClose->setFixedSize(75, 25);
    buttons->addWidget(btnStart);
    buttons->addWidget(btnClose);
    right->addLayout(buttons);

    connect(btnAddFiles, &QPushButton::clicked, this, &TfrmBatchProcessing::btnAddFilesClick);
    connect(btnClearFiles, &QPushButton::clicked, this, &TfrmBatchProcessing::btnClearFilesClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmBatchProcessing::btnCloseClick);
    connect(btnStart, &QPushButton::clicked, this, &TfrmBatchProcessing::btnStartClick);
    connect(btnBrowseFolder, &QPushButton::clicked, this, &TfrmBatchProcessing::btnBrowseFolderClick);
    connect(edtJPEGCompression, &TNumEdit::OnUpdated, this, &TfrmBatchProcessing::edtJPEGCompressionUpdated);
    connect(trkJPEGCompression, &QSlider::valueChanged, this, &TfrmBatchProcessing::trkJPEGCompressionChange);
    for (QRadioButton *r : {radJPEG, radTIFF, radPNG})
        connect(r, &QRadioButton::clicked, this, &TfrmBatchProcessing::radJPEGClick);

    UpdateOutputTypeControls();
}

TfrmBatchProcessing::~TfrmBatchProcessing() = default;

TBatchSettings TfrmBatchProcessing::TakeBatchSettings() const
{
    TBatchSettings s;
    for (int i = 0; i < lstFiles->count(); ++i)
        s.Files << lstFiles->item(i)->text();
    s.OutputFolder = edtOutFolder->text();
    s.CompressionType = BatchCompressionType;
    s.FileType = BatchFileType;
    s.BitDepth = BatchBitDepth;
    s.Compression = BatchCompression;
    s.Template = edtFilenames->text();
    s.Counter = BatchCounterValue(edtCounter->FloatValue());
    return s;
}

void TfrmBatchProcessing::AddFiles(const QStringList &Files)
{
    lstFiles->addItems(Files);
    if (!Files.isEmpty() && edtOutFolder->text().isEmpty())
        edtOutFolder->setText(QFileInfo(Files.first()).absolutePath());
}

void TfrmBatchProcessing::btnAddFilesClick()
{
    QFileDialog dlg(this, QStringLiteral("Batch Processing Files"));
    dlg.setFileMode(QFileDialog::ExistingFiles);
    dlg.setNameFilter(QString::fromLatin1(kOpenFilter));
    dlg.setDefaultSuffix(QStringLiteral("jpg"));
    if (dlg.exec() != QDialog::Accepted)
        return;
    AddFiles(dlg.selectedFiles());
}

void TfrmBatchProcessing::btnClearFilesClick()
{
    lstFiles->clear();
}

void TfrmBatchProcessing::btnCloseClick()
{
    reject();
}

void TfrmBatchProcessing::btnStartClick()
{
    if (lstFiles->count() == 0) {
        ShowErrorBox(QStringLiteral("Please add some files to process before proceeding."));
        return;
    }
    if (radJPEG->isChecked()) {
        BatchFileType = BFT_JPG;
        BatchCompression = trkJPEGCompression->value();
    } else if (radTIFF->isChecked()) {
        BatchFileType = BFT_TIFF;
        static const TBatchFileCompression kTiffCompression[] = {BFC_NONE, BFC_PACKBITS, BFC_DEFLATE,
                                                                 BFC_ADOBEDEFLATE, BFC_JPEG};
        static const TBatchFileBitDepth kTiffDepth[] = {BFB_24, BFB_48, BFB_96, BFB_16G, BFB_32G};
        BatchCompressionType = kTiffCompression[qBound(0, cmbTIFFCompression->currentIndex(), 4)];
        BatchBitDepth = kTiffDepth[qBound(0, cmbTIFFBitDepth->currentIndex(), 4)];
    } else {
        BatchFileType = BFT_PNG;
        static const TBatchFileCompression kPngCompression[] = {BFC_NONE, BFC_DEFAULT, BFC_BESTSPEED,
                                                                BFC_BESTCOMPRESSION};
        static const TBatchFileBitDepth kPngDepth[] = {BFB_24, BFB_48};
        BatchCompressionType = kPngCompression[qBound(0, cmbPNGCompression->currentIndex(), 3)];
        BatchBitDepth = kPngDepth[qBound(0, cmbPNGBitDepth->currentIndex(), 1)];
    }
    accept();
}

void TfrmBatchProcessing::btnBrowseFolderClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select a folder for output images:"),
                                                             edtOutFolder->text());
    if (!folder.isEmpty())
        edtOutFolder->setText(folder);
}

void TfrmBatchProcessing::edtJPEGCompressionUpdated()
{
    trkJPEGCompression->setValue(static_cast<int>(oi::roundHalfEven(edtJPEGCompression->FloatValue())));
}

void TfrmBatchProcessing::trkJPEGCompressionChange()
{
    edtJPEGCompression->setFloatValue(trkJPEGCompression->value());
}

void TfrmBatchProcessing::radJPEGClick()
{
    UpdateOutputTypeControls();
}

void TfrmBatchProcessing::UpdateOutputTypeControls()
{
    SetChildControlsEnabled(grpOutput, false);
    for (QWidget *w : {static_cast<QWidget *>(lblOutFolder), static_cast<QWidget *>(edtOutFolder),
                       static_cast<QWidget *>(btnBrowseFolder), static_cast<QWidget *>(radJPEG),
                       static_cast<QWidget *>(radTIFF), static_cast<QWidget *>(radPNG)})
        w->setEnabled(true);
    QList<QWidget *> on;
    if (radJPEG->isChecked())
        on = {lblJPEGCompression, trkJPEGCompression, edtJPEGCompression};
    else if (radTIFF->isChecked())
        on = {lblTIFFCompression, lblTIFFBitDepth, cmbTIFFCompression, cmbTIFFBitDepth};
    else
        on = {lblPNGCompression, lblPNGBitDepth, cmbPNGCompression, cmbPNGBitDepth};
    for (QWidget *w : on)
        w->setEnabled(true);
}
