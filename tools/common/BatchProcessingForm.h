#pragma once
// The "Batch Processing" dialog: the files a tool is to run over, the output
// format, folder, file-name template and first counter value. It processes
// and saves nothing itself; a batch-capable tool dialog shows it modally and,
// after Start, reads its result (TakeBatchSettings) into its own batch state.
#include "core/BatchProcessingHelper.h"
#include <QDialog>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class TNumEdit;

// Everything a tool needs from the dialog after Start.
struct TBatchSettings
{
    QStringList Files;
    QString OutputFolder;
    TBatchFileType FileType = BFT_JPG;
    TBatchFileCompression CompressionType = BFC_NONE;
    int Compression = 0; // JPEG quality
    TBatchFileBitDepth BitDepth = BFB_8;
    QString Template;
    int Counter = 1;
};

// Sets Enabled on every child of Control, walking into children that have
// children of their own; Control itself keeps its state.
void SetChildControlsEnabled(QWidget *Control, bool Enabled);

// The counter field's value as the 32-bit start value: limited to the
// largest 32-bit value, then rounded (halves to even).
int BatchCounterValue(double FieldValue);

class TfrmBatchProcessing : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmBatchProcessing(QWidget *AOwner = nullptr);
    ~TfrmBatchProcessing() override;

    // The result fields; valid after Start.
    TBatchFileType BatchFileType = BFT_JPG;
    TBatchFileCompression BatchCompressionType = BFC_NONE;
    int BatchCompression = 0;
    TBatchFileBitDepth BatchBitDepth = BFB_8;

    // Everything the caller reads after Start, in one record.
    TBatchSettings TakeBatchSettings() const;

    // Appends files to the list as "Add Files..." does after the open dialog.
    void AddFiles(const QStringList &Files);

    QListWidget *lstFiles = nullptr;
    QPushButton *btnAddFiles = nullptr;
    QPushButton *btnClearFiles = nullptr;
    QGroupBox *grpOutput = nullptr;
    QRadioButton *radJPEG = nullptr;
    QRadioButton *radTIFF = nullptr;
    QRadioButton *radPNG = nullptr;
    QLabel *lblJPEGCompression = nullptr;
    QSlider *trkJPEGCompression = nullptr;
    TNumEdit *edtJPEGCompression = nullptr;
    QLabel *lblTIFFCompression = nullptr;
    QComboBox *cmbTIFFCompression = nullptr;
    QLabel *lblTIFFBitDepth = nullptr;
    QComboBox *cmbTIFFBitDepth = nullptr;
    QLabel *lblPNGCompression = nullptr;
    QComboBox *cmbPNGCompression = nullptr;
    QLabel *lblPNGBitDepth = nullptr;
    QComboBox *cmbPNGBitDepth = nullptr;
    QLabel *lblOutFolder = nullptr;
    QLineEdit *edtOutFolder = nullptr;
    QPushButton *btnBrowseFolder = nullptr;
    QLabel *lblFilenames = nullptr;
    QLineEdit *edtFilenames = nullptr;
    TNumEdit *edtCounter = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnClose = nullptr;

    void btnAddFilesClick();
    void btnClearFilesClick();
    void btnCloseClick();
    void btnStartClick();
    void btnBrowseFolderClick();
    void edtJPEGCompressionUpdated();
    void trkJPEGCompressionChange();
    void radJPEGClick();

private:
    void UpdateOutputTypeControls();
};
