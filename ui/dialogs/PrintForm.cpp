/*
 * Lets the user place one bitmap on a printer page and prints it. Scale, PosX, PosY and ButtonDown
 * hold the placement, with the shift in printer device units; the buttons, the slider, the number
 * box and mouse drags change them and then call DrawPreview. The preview, the hit test and the job
 * all get their rectangle from PrintPlacement, so what is seen, grabbed and printed follows one
 * rule. Page measures are read from the printer on each use, and after a printer change
 * SetupPreview must run before drawing, because it sets the box size that the drawing depends on.
 */
#include "ui/dialogs/PrintForm.h"
#include "widgets/DialogPlacement.h"

#include "core/Logging.h"
#include "platform/Rounding.h"
#include "widgets/NumEdit.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace {

const char *const kJobTitle = "Ondrel Image 4.0";
constexpr int kMoveStep = 50;   // device units per move button press
constexpr int kPreviewSide = 300;

// Brings a page quantity to the span the page is drawn at, rounded on its own.
int toSpan(double v, int span, int page)
{
    // Without a page extent there is no ratio to apply, and the division would give infinity or
    // NaN, so the value is only rounded.
    if (page <= 0)
        return oi::roundHalfEven32(v);
    // The product is formed in double, so it cannot overflow an int. For example, 1200 units of a
    // 4800-unit page on a 300-pixel span give 1200 * 300 / 4800 = 75.
    return oi::roundHalfEven32(v * span / page);
}

} // namespace

QRect PrintPlacement(int bmpWidth, int bmpHeight, float scale, int posX, int posY, bool centred,
                     const TPrintPage &page, int spanW, int spanH)
{
    const double sw = static_cast<double>(bmpWidth) * static_cast<double>(scale);
    const double sh = static_cast<double>(bmpHeight) * static_cast<double>(scale);
    const int w = toSpan(sw, spanW, page.PageWidth);
    const int h = toSpan(sh, spanH, page.PageHeight);
    const int leftOffset = toSpan(page.LeftOffset, spanW, page.PageWidth);
    const int topOffset = toSpan(page.TopOffset, spanH, page.PageHeight);
    int left, top;
    if (centred) {
        // Centres the image between the two margins. With a 4000-unit page, offsets and margins of
        // 100, a 300-pixel span and a scaled width of 2000, w is 150 and each margin is 7.5,
        // rounded to 8. Then left = 8 + (300 - 8 - 8 - 150) / 2 = 75.
        const int rightMargin = toSpan(page.RightMargin, spanW, page.PageWidth);
        const int bottomMargin = toSpan(page.BottomMargin, spanH, page.PageHeight);
        // Integer division truncates toward zero, also for an image larger
        // than the page.
        left = leftOffset + (spanW - leftOffset - rightMargin - w) / 2;
        top = topOffset + (spanH - topOffset - bottomMargin - h) / 2;
    } else {
        // The shift is signed and counts from the page offset, in device units whatever the span.
        // A posX of 50 on a 4000-unit page moves the image in a 300-pixel preview by 3.75, rounded
        // to 4 pixels.
        left = leftOffset + toSpan(posX, spanW, page.PageWidth);
        top = topOffset + toSpan(posY, spanH, page.PageHeight);
    }
    // The rectangle is not clamped to the page: a large scale or shift can put it partly or wholly
    // outside, and the painter then clips the drawing to its device.
    return QRect(left, top, w, h);
}

QSize PrintPreviewBoxSize(const TPrintPage &page)
{
    // A page without a usable size has no aspect ratio, so the box falls back to the full square
    // and no division by zero takes place.
    if (page.PageWidth <= 0 || page.PageHeight <= 0)
        return QSize(kPreviewSide, kPreviewSide);
    // A portrait area of 4800 x 6400 gives 4800 / 6400 * 300 = 225, so a box of 225 x 300. A
    // square page takes the last return and gets 300 x 300.
    if (page.PageHeight > page.PageWidth)
        return QSize(oi::roundHalfEven32(static_cast<double>(page.PageWidth) / page.PageHeight * kPreviewSide),
                     kPreviewSide);
    return QSize(kPreviewSide,
                 oi::roundHalfEven32(static_cast<double>(page.PageHeight) / page.PageWidth * kPreviewSide));
}

TPrintPage ReadPrintPage(const QPrinter &printer)
{
    // Both rectangles are converted at the printer's own resolution, which makes the results
    // device units that can be mixed freely with PosX and PosY.
    const int res = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    const QRect paint = layout.paintRectPixels(res);
    const QRect full = layout.fullRectPixels(res);
    TPrintPage p;
    p.PageWidth = paint.width();
    p.PageHeight = paint.height();
    p.LeftOffset = paint.left();
    p.TopOffset = paint.top();
    // The paint rectangle is measured from the sheet's corner, so the far margins are what
    // remains. A sheet 5000 wide with a paint area of 4800 starting at 100 leaves 5000 - 100 -
    // 4800 = 100 on the right.
    p.RightMargin = full.width() - p.LeftOffset - p.PageWidth;
    p.BottomMargin = full.height() - p.TopOffset - p.PageHeight;
    return p;
}

void StretchDrawDIB(QPainter &canvas, const QRect &rect, const oi::Bitmap24 &bitmap)
{
    try {
        if (bitmap.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
            return;
        // The lock lives until the end of the try block, so it is held for the whole time
        // drawImage reads through view().
        auto lock = bitmap.lock();
        // Drawn straight from the bitmap's rows: a huge image at a large
        // scale never gets a scaled copy in memory.
        canvas.drawImage(QRectF(rect), bitmap.view(), QRectF(0, 0, bitmap.width(), bitmap.height()));
    } catch (...) {
        // A bitmap that cannot be drawn leaves that drawing out.
    }
}

// --- the preview box ---

TPrintPreviewBox::TPrintPreviewBox(TfrmPrint *form, QWidget *parent) : QWidget(parent), FForm(form)
{
    // One pixel more than the preview side, because the outline that SetupPreview draws with
    // drawRect(0, 0, 300, 300) and a one-pixel pen covers 301 x 301 pixels.
    Canvas = QImage(kPreviewSide + 1, kPreviewSide + 1, QImage::Format_RGB32);
    Canvas.fill(Qt::white);
    // Tells Qt not to erase the background, since paintEvent covers the whole widget. This holds
    // only while the widget is no larger than the canvas; a bigger one would keep unpainted areas.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPrintPreviewBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, Canvas);
}

void TPrintPreviewBox::mousePressEvent(QMouseEvent *event)
{
    // The position is relative to this widget and the canvas is drawn at its origin, so the point
    // can be compared with preview rectangles without conversion.
    const QPoint pt = event->position().toPoint();
    FForm->Image1MouseDown(event->button(), pt.x(), pt.y());
}

void TPrintPreviewBox::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking is left off, so moves arrive only while a button is held. The held set comes
    // from buttons(), because button() is always NoButton in a move event.
    const QPoint pt = event->position().toPoint();
    FForm->Image1MouseMove(event->buttons(), pt.x(), pt.y());
}

// --- the dialog ---

namespace {

QToolButton *toolButton(QToolBar *bar, const char *name, QStyle::StandardPixmap icon, const QString &hint)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(bar->style()->standardIcon(icon));
    b->setAutoRaise(true);
    // The hint's short text is the tool-tip, its long text the status tip.
    const int bar_ = hint.indexOf(QLatin1Char('|'));
    // "Move Left|Move the image left" gives the tool-tip "Move Left" and the status tip "Move the
    // image left". A hint without a bar serves as both.
    b->setToolTip(bar_ < 0 ? hint : hint.left(bar_));
    b->setStatusTip(bar_ < 0 ? hint : hint.mid(bar_ + 1));
    bar->addWidget(b);
    return b;
}

} // namespace

TfrmPrint::TfrmPrint(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPrint"));
    setWindowTitle(QStringLiteral("Print"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(353, 537);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    oi::PlaceDialog(this, oi::TDialogPlacement::Screen);

    // The system's default printer; without one Qt falls back to PDF output.
    FPrinter = std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(0, 0, 353, 30);
    ToolBar1->setIconSize(QSize(16, 16));
    // The hint is left empty here because UpdatePrinterTexts writes both tips with the printer's
    // name when the dialog is shown.
    btnPrint = toolButton(ToolBar1, "btnPrint", QStyle::SP_DialogSaveButton, QString());
    btnSetup = toolButton(ToolBar1, "btnSetup", QStyle::SP_FileDialogDetailedView,
                          QStringLiteral("Printer Setup|Setup the printer and paper"));
    ToolBar1->addSeparator();
    btnLeft = toolButton(ToolBar1, "btnLeft", QStyle::SP_ArrowLeft, QStringLiteral("Move Left|Move the image left"));
    btnRight =
        toolButton(ToolBar1, "btnRight", QStyle::SP_ArrowRight, QStringLiteral("Move Right|Move the image right"));
    btnUp = toolButton(ToolBar1, "btnUp", QStyle::SP_ArrowUp, QStringLiteral("Move Up|Move the image up"));
    btnDown = toolButton(ToolBar1, "btnDown", QStyle::SP_ArrowDown, QStringLiteral("Move Down|Move the image down"));
    ToolBar1->addSeparator();
    btnCenter = toolButton(ToolBar1, "btnCenter", QStyle::SP_TitleBarNormalButton,
                           QStringLiteral("Center|Center the image on the page"));
    btnCenter->setCheckable(true);
    ToolBar1->addSeparator();
    btnHome = toolButton(ToolBar1, "btnHome", QStyle::SP_BrowserReload,
                         QStringLiteral("Reset Size and Position|Reset to original size and position"));

    GroupBox1 = new QGroupBox(QStringLiteral("Preview"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 34, 337, 356);
    Image1 = new TPrintPreviewBox(this, GroupBox1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(18, 22, kPreviewSide, kPreviewSide);
    StaticText1 = new QLabel(QStringLiteral("Click and hold the left mouse button to drag the image."), GroupBox1);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(10, 330, 317, 18);
    StaticText1->setAlignment(Qt::AlignCenter);

    GroupBox4 = new QGroupBox(QStringLiteral("Image Scaling"), this);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    GroupBox4->setGeometry(8, 396, 337, 92);
    trkScale = new QSlider(Qt::Horizontal, GroupBox4);
    trkScale->setObjectName(QStringLiteral("trkScale"));
    trkScale->setGeometry(10, 22, 240, 30);
    // The slider counts in tenths of the scale: 1 to 160 means 0.1 to 16.0, or 10% to 1600%, and
    // 10 is the original size. The limits of edtScale below are the same range in percent, so the
    // two must be changed together.
    trkScale->setRange(1, 160);
    trkScale->setTickInterval(5);
    trkScale->setTickPosition(QSlider::TicksBelow);
    trkScale->setValue(10);
    auto *lblSmaller = new QLabel(QStringLiteral("Smaller"), GroupBox4);
    lblSmaller->setGeometry(12, 56, 80, 16);
    auto *lblLarger = new QLabel(QStringLiteral("Larger"), GroupBox4);
    lblLarger->setGeometry(170, 56, 80, 16);
    lblLarger->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtScale = new TNumEdit(GroupBox4);
    edtScale->setObjectName(QStringLiteral("edtScale"));
    edtScale->setGeometry(262, 24, 50, 22);
    edtScale->setMinValue(10);
    edtScale->setMaxValue(1600);
    edtScale->setIncrement(10);
    edtScale->setFloatValue(100);
    auto *lblPercent = new QLabel(QStringLiteral("%"), GroupBox4);
    lblPercent->setGeometry(316, 27, 16, 16);

    btnPrint1 = new QPushButton(QStringLiteral("Print"), this);
    btnPrint1->setObjectName(QStringLiteral("btnPrint1"));
    btnPrint1->setGeometry(176, 500, 80, 27);
    btnCancel = new QPushButton(QStringLiteral("Close"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(264, 500, 80, 27);
    // Push buttons in a QDialog are auto-default unless told otherwise. With this off for both,
    // pressing Enter in the scale box neither starts a job nor closes the dialog.
    btnPrint1->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    connect(btnPrint, &QToolButton::clicked, this, &TfrmPrint::btnPrintClick);
    connect(btnPrint1, &QPushButton::clicked, this, &TfrmPrint::btnPrintClick);
    connect(btnSetup, &QToolButton::clicked, this, &TfrmPrint::btnSetupClick);
    connect(btnLeft, &QToolButton::clicked, this, &TfrmPrint::btnLeftClick);
    connect(btnRight, &QToolButton::clicked, this, &TfrmPrint::btnRightClick);
    connect(btnUp, &QToolButton::clicked, this, &TfrmPrint::btnUpClick);
    connect(btnDown, &QToolButton::clicked, this, &TfrmPrint::btnDownClick);
    connect(btnCenter, &QToolButton::clicked, this, &TfrmPrint::btnCenterClick);
    connect(btnHome, &QToolButton::clicked, this, &TfrmPrint::btnHomeClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmPrint::btnCancelClick);
    // The scale controls are connected after their starting values are set, so building the dialog
    // does not run their handlers.
    connect(trkScale, &QSlider::valueChanged, this, &TfrmPrint::trkScaleChange);
    connect(edtScale, &TNumEdit::OnUpdated, this, &TfrmPrint::edtScaleChange);

    FormCreate();
}

TfrmPrint::~TfrmPrint() = default;

void TfrmPrint::FormCreate()
{
    // ButtonDown is the state of the Center button, not of a mouse button: while it is true the
    // image is centred.
    ButtonDown = false;
}

void TfrmPrint::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Skipping them keeps the user's placement from being reset in that case.
    if (!event->spontaneous())
        FormShow();
}

void TfrmPrint::FormShow()
{
    // The scale is taken from the slider, so it survives closing and reopening the same dialog
    // object, while the shift starts again at zero. All three must be set before SetupPreview,
    // which draws with them.
    Scale = static_cast<float>(trkScale->value()) / 10.0f;
    PosX = 0;
    PosY = 0;
    SetupPreview();
    UpdatePrinterTexts();
}

QString TfrmPrint::PrinterName() const
{
    if (FPrinter->outputFormat() == QPrinter::PdfFormat)
        return QFileInfo(FPrinter->outputFileName()).fileName();
    return FPrinter->printerName();
}

void TfrmPrint::UpdatePrinterTexts()
{
    const QString name = PrinterName();
    btnPrint->setToolTip(QStringLiteral("Print - ") + name);
    btnPrint->setStatusTip(QStringLiteral("Print - ") + name);
    GroupBox1->setTitle(QStringLiteral("Preview - ") + name);
}

// Each call reads the printer again, so new paper settings take effect with no cached copy to
// refresh. Code that needs several measures should take one Page() and keep it.
TPrintPage TfrmPrint::Page() const { return ReadPrintPage(*FPrinter); }
int TfrmPrint::PageWidth() const { return Page().PageWidth; }
int TfrmPrint::PageHeight() const { return Page().PageHeight; }
int TfrmPrint::LeftOffset() const { return Page().LeftOffset; }
int TfrmPrint::TopOffset() const { return Page().TopOffset; }
int TfrmPrint::RightMargin() const { return Page().RightMargin; }
int TfrmPrint::BottomMargin() const { return Page().BottomMargin; }

// QImage shares its pixels until one side changes them, so later redraws leave the returned
// picture as it was.
QImage TfrmPrint::PreviewImage() const { return Image1->Canvas; }

void TfrmPrint::SetupPreview()
{
    {
        // Wipe the earlier preview.
        QPainter p(&Image1->Canvas);
        // The enclosing scope ends this painter before DrawPreview opens its own on the same
        // canvas; a QImage accepts only one active painter at a time. The whole canvas is wiped
        // because the new box may have another shape than the last one.
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(0, 0, kPreviewSide, kPreviewSide);
    }
    const QSize box = PrintPreviewBoxSize(Page());
    FBoxWidth = box.width();
    FBoxHeight = box.height();
    // Centres the box across the group box: at 225 pixels wide it starts at (337 - 225) / 2 = 56.
    Image1->setGeometry((GroupBox1->width() - FBoxWidth) / 2, 22, FBoxWidth, FBoxHeight);
    // After a change to smaller paper the old shift may start the image beyond the right or bottom
    // of the page, so both axes go back to zero.
    if (PosX > PageWidth() || PosY > PageHeight()) {
        PosX = 0;
        PosY = 0;
    }
    DrawPreview();
}

void TfrmPrint::DrawPreview()
{
    // Centring discards the shift, so the image sits at its unshifted place once centring is
    // switched off again.
    if (ButtonDown) {
        PosX = 0;
        PosY = 0;
    }
    {
        QPainter p(&Image1->Canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        // With a one-pixel pen drawRect covers one pixel more than the given size, so the -1 keeps
        // the right and bottom outline inside the visible box.
        p.drawRect(0, 0, FBoxWidth - 1, FBoxHeight - 1);
        if (Bmp) {
            const QRect r = PrintPlacement(Bmp->width(), Bmp->height(), Scale, PosX, PosY, ButtonDown, Page(),
                                           FBoxWidth, FBoxHeight);
            StretchDrawDIB(p, r, *Bmp);
        }
    }
    // This only schedules a repaint; paintEvent copies the finished canvas to the screen later.
    Image1->update();
}

bool TfrmPrint::PointOnImage(int X, int Y) const
{
    // A centred image cannot be grabbed: returning false here keeps Dragging false, and the move
    // handler then ignores the mouse.
    if (ButtonDown || !Bmp)
        return false;
    const QRect r =
        PrintPlacement(Bmp->width(), Bmp->height(), Scale, PosX, PosY, false, Page(), FBoxWidth, FBoxHeight);
    // Edges included: right = left + width, bottom = top + height.
    return X >= r.left() && X <= r.left() + r.width() && Y >= r.top() && Y <= r.top() + r.height();
}

void TfrmPrint::Image1MouseDown(Qt::MouseButton button, int X, int Y)
{
    if (button != Qt::LeftButton)
        return;
    Mx = X;
    My = Y;
    // Whether a drag is on is decided at the press alone. The flag is not cleared on release,
    // which is why the move handler also tests that the left button is held.
    Dragging = PointOnImage(X, Y);
}

void TfrmPrint::Image1MouseMove(Qt::MouseButtons buttons, int X, int Y)
{
    if (!(buttons & Qt::LeftButton) || !Dragging)
        return;
    DMx = X - Mx;
    Dmy = Y - My;
    const TPrintPage page = Page();
    // Converts preview pixels back to device units, the reverse of toSpan. Moving 3 pixels in a
    // 300-pixel box on a 4800-unit page adds 3 * 4800 / 300 = 48.
    PosX += oi::roundHalfEven32(static_cast<double>(DMx) * page.PageWidth / FBoxWidth);
    PosY += oi::roundHalfEven32(static_cast<double>(Dmy) * page.PageHeight / FBoxHeight);
    DrawPreview();
    // The next move is measured from here. Without this step each event would add the whole
    // distance since the press again.
    Mx = X;
    My = Y;
}

void TfrmPrint::btnLeftClick()
{
    // The step is in device units, so the visible move depends on the page: 50 units of 4800 in a
    // 300-pixel box are 3.125, about 3 pixels.
    PosX -= kMoveStep;
    DrawPreview();
}

void TfrmPrint::btnRightClick()
{
    PosX += kMoveStep;
    DrawPreview();
}

void TfrmPrint::btnUpClick()
{
    PosY -= kMoveStep;
    DrawPreview();
}

void TfrmPrint::btnDownClick()
{
    PosY += kMoveStep;
    DrawPreview();
}

void TfrmPrint::btnCenterClick()
{
    ButtonDown = !ButtonDown;
    // The checkable button has already flipped itself on the click; setting it from ButtonDown
    // keeps the two in step.
    btnCenter->setChecked(ButtonDown);
    for (QToolButton *b : {btnUp, btnDown, btnLeft, btnRight, btnHome})
        b->setEnabled(!ButtonDown);
    DrawPreview();
}

void TfrmPrint::btnHomeClick()
{
    PosX = 0;
    PosY = 0;
    Scale = 1.0f;
    // setValue runs trkScaleChange only if the slider really moves. When it already stands at 10
    // and only the position differs, the explicit assignments and the DrawPreview below do the
    // work.
    trkScale->setValue(10);
    edtScale->setFloatValue(100);
    DrawPreview();
}

void TfrmPrint::trkScaleChange()
{
    const int pos = trkScale->value();
    // A slider value of 15 gives a scale of 1.5 and shows 150 in the number box.
    Scale = static_cast<float>(pos) / 10.0f;
    edtScale->setFloatValue(pos * 10);
    DrawPreview();
}

void TfrmPrint::edtScaleChange()
{
    // Typed percentages snap to the slider's steps of ten, halves going to even: 123 gives 12 and
    // shows 120, 125 gives 12.5 and also ends at 120, while 135 ends at 140.
    const int pos = oi::roundHalfEven32(edtScale->FloatValue() / 10.0);
    if (pos == trkScale->value())
        trkScaleChange(); // the track does not move, but the edit still snaps
    else
        trkScale->setValue(pos);
}

void TfrmPrint::btnSetupClick()
{
    // The dialog works on FPrinter itself, so an accepted choice lands in the same printer that
    // the preview and the job use.
    QPrintDialog dlg(FPrinter.get(), this);
    dlg.setWindowTitle(QStringLiteral("Printer Setup"));
    // The paper and its orientation sit behind the dialog's properties
    // button, which shows only with the page-size option.
    dlg.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    // This dialog only chooses the printer: the job starts from the print
    // buttons, so its confirming button must not read "Print".
    if (auto *box = dlg.findChild<QDialogButtonBox *>())
        if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("OK"));
    if (dlg.exec() != QDialog::Accepted)
        return;
    // One copy of the one page, whatever the setup dialog offered.
    FPrinter->setCopyCount(1);
    FPrinter->setPrintRange(QPrinter::AllPages);
    PrinterChanged();
}

void TfrmPrint::PrinterChanged()
{
    SetupPreview();
    UpdatePrinterTexts();
}

void TfrmPrint::btnPrintClick()
{
    // The printer is Active while a painter is drawing on it, so a second request during a running
    // job is dropped.
    if (FPrinter->printerState() == QPrinter::Active)
        return;
    btnPrint->setEnabled(false);
    btnSetup->setEnabled(false);
    bool ok = false;
    try {
        FPrinter->setDocName(QString::fromLatin1(kJobTitle));
        if (ButtonDown) {
            PosX = 0;
            PosY = 0;
        }
        // The painter belongs to the try block, so it is destroyed, and its painting ended, before
        // the catch block or the failure handling below runs.
        QPainter canvas;
        // When begin() fails, because the printer or output file cannot be opened, ok stays false
        // and the failure is reported below. With no bitmap set the job still runs and gives an
        // empty page.
        if (canvas.begin(FPrinter.get())) {
            if (Bmp)
                StretchDrawDIB(canvas, PrintPlacement(Bmp->width(), Bmp->height(), Scale, PosX, PosY, ButtonDown, Page()),
                               *Bmp);
            // end() has to come first, because it finishes the job; only then does the printer's
            // state tell whether it went through.
            ok = canvas.end() && FPrinter->printerState() != QPrinter::Error;
        }
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        if (FPrinter->printerState() == QPrinter::Active)
            FPrinter->abort();
        LogError(QStringLiteral("ERROR: Printing failed."), true);
    }
    // Reached after success and failure alike, since exceptions from the job are caught above.
    btnPrint->setEnabled(true);
    btnSetup->setEnabled(true);
}

void TfrmPrint::btnCancelClick()
{
    reject();
}
