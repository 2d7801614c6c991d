#pragma once
// "Save Options": the JPEG, TIFF and PNG choices; the dialog saves the image
// itself and closes with OK only when the file was written.
#include <FreeImage.h>
#include <QDialog>
#include <QString>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QSlider;
class QTabWidget;
class TFImage;
class TNumEdit;

// What one save asks of the image.
struct TSaveRequest
{
    FREE_IMAGE_FORMAT FileType = FIF_UNKNOWN;
    QString FileName;
    int Quality = 75;        // JPEG, 0..100
    bool Progressive = false; // JPEG
    int Compression = 0;     // TIFF: None, Packbits, Deflate, Adobe Deflate, JPEG; PNG: default, speed, best, none
    int BitDepth = 0;        // TIFF: 24, 48, 96-bit RGB, 16, 32-bit grey; PNG: 24, 48-bit RGB
};

class TfrmSave : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSave(QWidget *parent = nullptr);
    ~TfrmSave() override;

    TFImage *ImageContainer = nullptr;
    QString FileName;
    FREE_IMAGE_FORMAT FileType = FIF_JPEG;
    // Does the saving; true when the file was written. By default the
    // image's savers, with an error box where a saver only logs.
    std::function<bool(const TSaveRequest &)> Saver;

    QTabWidget *pgcSave = nullptr;
    QWidget *tabJPEG = nullptr;
    QWidget *tabTIFF = nullptr;
    QWidget *tabPNG = nullptr;
    QSlider *trkQuality = nullptr;
    TNumEdit *edtQuality = nullptr;
    QCheckBox *chkProgressive = nullptr;
    QCheckBox *chkOptimize = nullptr;
    QCheckBox *chkImageOnly = nullptr;
    QGroupBox *grpTIFFCompression = nullptr;
    QGroupBox *grpTIFFBits = nullptr;
    QGroupBox *grpPNGOptions = nullptr;
    QGroupBox *grpPNGBitDepth = nullptr;
    // Ids are the savers' indices.
    QButtonGroup *bgTIFFCompression = nullptr;
    QButtonGroup *bgTIFFBits = nullptr;
    QButtonGroup *bgPNGOptions = nullptr;
    QButtonGroup *bgPNGBitDepth = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnCancel = nullptr;

    // The request the Save button would make now.
    TSaveRequest Request() const;
    // The image's own savers for a request.
    static bool SaveThroughImage(TFImage &Image, const TSaveRequest &Request);

    void btnSaveClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void FormShow();
    void trkQualityChange();
    void edtQualityUpdated();
    void grpTIFFCompressionClick();
};
