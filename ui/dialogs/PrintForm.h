#pragma once
// The "Print" dialog: one bitmap on one page of the current printer, placed by
// scale and shift (or centred) on a preview of the page.
#include "platform/Bitmap24.h"
#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

class QGroupBox;
class QLabel;
class QPainter;
class QPrinter;
class QSlider;
class QToolBar;
class QToolButton;
class QPushButton;
class TNumEdit;

// The page of the current printer in device units: the printable area and
// the margins around it.
struct TPrintPage
{
    int PageWidth = 0;
    int PageHeight = 0;
    int LeftOffset = 0;
    int TopOffset = 0;
    int RightMargin = 0;
    int BottomMargin = 0;
};

// The one placement rule of the preview, the hit test and the print. spanW x
// spanH is the size the page is drawn at: the preview box, or the page itself
// for device units. Every page quantity is brought to that span on its own
// and rounded (halves to even); the centred form truncates toward zero.
QRect PrintPlacement(int bmpWidth, int bmpHeight, float scale, int posX, int posY, bool centred,
                     const TPrintPage &page, int spanW, int spanH);
// In device units.
inline QRect PrintPlacement(int bmpWidth, int bmpHeight, float scale, int posX, int posY, bool centred,
                            const TPrintPage &page)
{
    return PrintPlacement(bmpWidth, bmpHeight, scale, posX, posY, centred, page, page.PageWidth, page.PageHeight);
}
// The preview box: 300 pixels on the longer side of the page.
QSize PrintPreviewBoxSize(const TPrintPage &page);
// The page quantities of a printer, read afresh.
TPrintPage ReadPrintPage(const QPrinter &printer);

// Stretches the whole bitmap into rect (left, top, width, height) with no
// smoothing; nothing is drawn when the bitmap or the rectangle is empty.
void StretchDrawDIB(QPainter &canvas, const QRect &rect, const oi::Bitmap24 &bitmap);

class TPrintPreviewBox;

class TfrmPrint : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmPrint(QWidget *parent = nullptr);
    ~TfrmPrint() override;

    // The state of the dialog, public as the form's fields.
    int DMx = 0, Dmy = 0;
    int Mx = 0, My = 0;
    bool Dragging = false;
    float Scale = 1.0f;
    int PosX = 0, PosY = 0;
    bool ButtonDown = false;
    // The bitmap to print, set before showing (the caller keeps it alive).
    oi::Bitmap24Ptr Bmp;

    // The current printer (starts as the system default).
    QPrinter *Printer() const { return FPrinter.get(); }
    // The printer's name as shown in the texts; for file output its file name.
    QString PrinterName() const;
    // The preview box's size in pixels.
    int BoxWidth() const { return FBoxWidth; }
    int BoxHeight() const { return FBoxHeight; }
    // The current preview picture (301 x 301).
    QImage PreviewImage() const;

    QToolBar *ToolBar1 = nullptr;
    QToolButton *btnPrint = nullptr;
    QToolButton *btnSetup = nullptr;
    QToolButton *btnLeft = nullptr;
    QToolButton *btnRight = nullptr;
    QToolButton *btnUp = nullptr;
    QToolButton *btnDown = nullptr;
    QToolButton *btnCenter = nullptr;
    QToolButton *btnHome = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    TPrintPreviewBox *Image1 = nullptr;
    QLabel *StaticText1 = nullptr;
    QGroupBox *GroupBox4 = nullptr;
    QSlider *trkScale = nullptr;
    TNumEdit *edtScale = nullptr;
    QPushButton *btnPrint1 = nullptr;
    QPushButton *btnCancel = nullptr;

public Q_SLOTS:
    void btnSetupClick();
    void trkScaleChange();
    void edtScaleChange();
    void btnUpClick();
    void btnDownClick();
    void btnLeftClick();
    void btnRightClick();
    void btnCenterClick();
    void btnHomeClick();
    void btnPrintClick();
    void btnCancelClick();

public:
    void Image1MouseDown(Qt::MouseButton button, int X, int Y);
    void Image1MouseMove(Qt::MouseButtons buttons, int X, int Y);
    bool PointOnImage(int X, int Y) const;
    // After the printer or its paper changed: new preview box and texts.
    void PrinterChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void SetupPreview();
    void DrawPreview();
    void UpdatePrinterTexts();
    TPrintPage Page() const;
    int PageWidth() const;
    int PageHeight() const;
    int LeftOffset() const;
    int TopOffset() const;
    int RightMargin() const;
    int BottomMargin() const;

    std::unique_ptr<QPrinter> FPrinter;
    int FBoxWidth = 300;
    int FBoxHeight = 300;
};

// The picture box of the preview: shows its canvas and reports the mouse.
class TPrintPreviewBox : public QWidget
{
    Q_OBJECT
public:
    explicit TPrintPreviewBox(TfrmPrint *form, QWidget *parent);
    QImage Canvas;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    TfrmPrint *FForm;
};
