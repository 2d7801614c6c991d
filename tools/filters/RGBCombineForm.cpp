/*
 * Loads three frames, combines them row by row into one colour image and measures the shift
 * between them. OpenFrame fills FFrames, and once all three hold an image EnablingStep unlocks the
 * buttons and renders. RenderPreview and Combine both copy the controls into FPlacement and then
 * call CombineRow, so preview and result follow the same arithmetic. PressAt sets the area that
 * AutoAlign needs; AutoAlign writes offsets into the controls and renders again. FBusy keeps these
 * steps from overlapping while AutoAlign lets events through.
 */
#include "tools/filters/RGBCombineForm.h"
#include "core/FFTDataContainer.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include "platform/Rounding.h"
#include "tools/common/ToolControls.h"
#include "widgets/NumEdit.h"
#include "widgets/FileDialogs.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

using namespace oi::combine;

// The File menu's open list, its first entry named "All Supported Files"
// and without the raw entry.
std::vector<oi::FileFilter> TfrmRGBCombine::FrameFilters()
{
    std::vector<oi::FileFilter> list;
    for (const oi::FileFilter &f : oi::OpenDialogFilters())
        if (QLatin1String(f.Label) != QLatin1String("RAW Files (*.*)"))
            list.push_back(f);
    // front() needs at least one entry to survive the loop above.
    list.front().Label = "All Supported Files";
    return list;
}

TfrmRGBCombine::TfrmRGBCombine(QWidget *AOwner)
    : TCombineDialog(AOwner, QStringLiteral("frmRGBCombine"), QStringLiteral("RGB Combine"), FrameFilters())
{
    pgeSettings = new QTabWidget(this);
    pgeSettings->setObjectName(QStringLiteral("pgeSettings"));
    // The captions must follow the order of TChannel, since the callback casts the frame index to
    // it.
    AddFramesTab(pgeSettings, QStringLiteral("Images"), {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")},
                 Frames, -10, [this](int c, const QString &file) { OpenFrame(static_cast<TChannel>(c), file); });
    QWidget *tabImages = pgeSettings->widget(0);
    auto *images = static_cast<QVBoxLayout *>(tabImages->layout());
    // These named pointers refer to the same controls as Frames; the code below works through
    // Frames.
    edtRedFile = Frames[0].File, edtGreenFile = Frames[1].File, edtBlueFile = Frames[2].File;
    btnOpenRed = Frames[0].Open, btnOpenGreen = Frames[1].Open, btnOpenBlue = Frames[2].Open;
    edtRedIntensity = Frames[0].Intensity, edtGreenIntensity = Frames[1].Intensity;
    edtBlueIntensity = Frames[2].Intensity;
    edtRedOffX = Frames[0].OffX, edtGreenOffX = Frames[1].OffX, edtBlueOffX = Frames[2].OffX;
    edtRedOffY = Frames[0].OffY, edtGreenOffY = Frames[1].OffY, edtBlueOffY = Frames[2].OffY;

    auto *alignRow = new QHBoxLayout;
    btnAutoOffset = new QPushButton(QStringLiteral("Auto Align Images"), tabImages);
    btnAutoOffset->setObjectName(QStringLiteral("btnAutoOffset"));
    // Stays off until PressAt has set an alignment area.
    btnAutoOffset->setEnabled(false);
    imgHint = new QLabel(QStringLiteral("(?)"), tabImages);
    imgHint->setObjectName(QStringLiteral("imgHint"));
    imgHint->setToolTip(QStringLiteral("<b>Auto Align Images</b><br>Click anywhere on the preview image to set the "
                                       "alignment area."));
    alignRow->addWidget(btnAutoOffset);
    alignRow->addWidget(imgHint);
    alignRow->addStretch();
    images->addLayout(alignRow);
    images->addStretch();

    auto *tabSettings = new QWidget(pgeSettings);
    auto *settings = new QVBoxLayout(tabSettings);
    grpAlignSize = AlignSizeGroup(tabSettings, QStringLiteral("Auto Align Area Size"), grpAlignSizeItems);
    settings->addWidget(grpAlignSize);
    settings->addStretch();
    pgeSettings->addTab(tabSettings, QStringLiteral("Settings"));

    GroupBox1 = new QGroupBox(QStringLiteral("Preview - 100%"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *previewLayout = new QVBoxLayout(GroupBox1);
    previewLayout->addWidget(ScrollBox1);
    auto *zoomRow = new QHBoxLayout;
    btnPreview = new QPushButton(QStringLiteral("Preview"), GroupBox1);
    btnPreview->setObjectName(QStringLiteral("btnPreview"));
    btnZoomIn = new QPushButton(QStringLiteral("Zoom In"), GroupBox1);
    btnZoomIn->setObjectName(QStringLiteral("btnZoomIn"));
    btnZoomOut = new QPushButton(QStringLiteral("Zoom Out"), GroupBox1);
    btnZoomOut->setObjectName(QStringLiteral("btnZoomOut"));
    zoomRow->addWidget(btnPreview);
    zoomRow->addStretch();
    zoomRow->addWidget(btnZoomIn);
    zoomRow->addWidget(btnZoomOut);
    previewLayout->addLayout(zoomRow);

    // Preview and OK are released by EnablingStep, the zoom buttons only after a first successful
    // render, as there is no bitmap to scale before that.
    oi::tooldlg::setEnabledAll({btnPreview, btnZoomIn, btnZoomOut, btnOK}, false);

    ArrangeColumns({pgeSettings}, GroupBox1);

    connect(btnPreview, &QPushButton::clicked, this, &TfrmRGBCombine::RenderPreview);
    connect(btnZoomIn, &QPushButton::clicked, this, [this] { SetZoom(std::min(FZoom + 1, 8.0f)); });
    connect(btnZoomOut, &QPushButton::clicked, this, [this] { SetZoom(std::max(FZoom - 1, 1.0f)); });
    connect(btnAutoOffset, &QPushButton::clicked, this, &TfrmRGBCombine::AutoAlign);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (Combine())
            accept();
    });
    // The frames start as empty images, not null pointers, because later code calls Width() and
    // Height() on them without a null check.
    for (auto &f : FFrames)
        f = std::make_unique<TFImage>();
}

// Defined here, where TFImage is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
TfrmRGBCombine::~TfrmRGBCombine() = default;

void TfrmRGBCombine::OpenFrame(TChannel Channel, const QString &File)
{
    // AutoAlign reads the frames between event pumps, so none may be replaced while it runs.
    if (FBusy.Busy())
        return;
    Frames[Channel].File->setText(File);
    // The old frame goes first; a file that fails leaves the frame empty and
    // says why, as opening it in the main window would.
    FFrames[Channel] = std::make_unique<TFImage>();
    FFrames[Channel]->OpenFileNoDisplay(File, true);
    EnablingStep();
}

void TfrmRGBCombine::EnablingStep()
{
    // Runs after each load and does nothing until the last of the three frames is there, so the
    // files can be opened in any order.
    for (const auto &f : FFrames)
        if (!ChannelOf(f.get(), 0).Present())
            return;
    btnPreview->setEnabled(true);
    btnOK->setEnabled(true);
    RenderPreview();
}

bool TfrmRGBCombine::SizeCheck()
{
    // Frame number and channel number are the same throughout: the red frame supplies channel 0,
    // the green frame channel 1 and the blue frame channel 2.
    if (SameSize({ChannelOf(FFrames[0].get(), 0), ChannelOf(FFrames[1].get(), 1), ChannelOf(FFrames[2].get(), 2)}))
        return true;
    ShowErrorBox(SizeMessage());
    return false;
}

// Writes 3 x width floats in red, green, blue order. FPlacement must have been filled before the
// first row. Where Sample finds no source pixel, only that channel becomes 0, so a shifted frame
// leaves a coloured border rather than a black one.
void TfrmRGBCombine::CombineRow(int y, float *Row) const
{
    const TPlane planes[3] = {ChannelOf(FFrames[0].get(), 0), ChannelOf(FFrames[1].get(), 1),
                              ChannelOf(FFrames[2].get(), 2)};
    const int w = planes[0].Width;
    for (int x = 0; x < w; ++x, Row += 3)
        for (int c = 0; c < 3; ++c) {
            float v = 0.0f;
            if (Sample(planes[c], FPlacement[c], x, y, v))
                v *= FPlacement[c].Intensity;
            else
                v = 0.0f;
            Row[c] = oi::clamp01(v);
        }
}

void TfrmRGBCombine::RenderPreview()
{
    FBusy.RenderOrDefer([this] {
        try {
            if (!SizeCheck())
                return;
            // Read once before the loop, so that all rows of one picture use the same intensities
            // and offsets.
            for (int c = 0; c < 3; ++c)
                FPlacement[c] = PlacementOf(Frames[c].Intensity, Frames[c].OffX, Frames[c].OffY);
            const int w = FFrames[0]->Width(), h = FFrames[0]->Height();
            QImage bmp(w, h, QImage::Format_BGR888);
            if (bmp.isNull())
                return;
            std::vector<float> row(static_cast<size_t>(w) * 3);
            for (int y = 0; y < h; ++y) {
                CombineRow(y, row.data());
                uchar *d = bmp.scanLine(y);
                for (int x = 0; x < w; ++x, d += 3) {
                    // Format_BGR888 stores blue first while CombineRow delivers red first, hence
                    // the reversed indices.
                    d[0] = oi::unitToByte(row[3 * x + 2]);
                    d[1] = oi::unitToByte(row[3 * x + 1]);
                    d[2] = oi::unitToByte(row[3 * x]);
                }
            }
            // Replaced only when all rows are done; an early return or an exception leaves the
            // previous preview on show.
            FBMP = bmp;
            DrawZoomedView();
            btnZoomIn->setEnabled(true);
            btnZoomOut->setEnabled(true);
        } catch (const std::exception &) {
        }
    });
}

void TfrmRGBCombine::DrawZoomedView()
{
    if (FBMP.isNull())
        return;
    const int zw = oi::roundHalfEven32(FBMP.width() * FZoom);
    const int zh = oi::roundHalfEven32(FBMP.height() * FZoom);
    QPixmap pix(zw, zh);
    if (pix.isNull())
        return;
    QPainter p(&pix);
    p.drawImage(QRect(0, 0, zw, zh), FBMP);
    p.setPen(QPen(Qt::yellow, 1));
    p.setBrush(Qt::NoBrush);
    // FAlignArea is kept in image pixels and scaled only for drawing, so it stays on the same
    // detail at each zoom: a left edge of 100 is drawn at 300 when FZoom is 3.
    const QPoint a(oi::roundHalfEven32(FAlignArea.Left * FZoom), oi::roundHalfEven32(FAlignArea.Top * FZoom));
    const QPoint b(oi::roundHalfEven32(FAlignArea.Right * FZoom), oi::roundHalfEven32(FAlignArea.Bottom * FZoom));
    // A QRect made from two points includes both, and a 1-pixel pen draws one pixel beyond the
    // width. For edges 10 and 20 the width goes from 11 to 10 and the outline covers 10 to 20.
    // Before any press the corners are negative and nothing shows.
    p.drawRect(QRect(a, b).adjusted(0, 0, -1, -1));
    p.end();
    Image1->setPixmap(pix);
    Image1->resize(zw, zh);
}

void TfrmRGBCombine::SetZoom(float Zoom)
{
    FZoom = Zoom;
    DrawZoomedView();
    GroupBox1->setTitle(QStringLiteral("Preview - ") + QString::number(oi::roundHalfEven(FZoom * 100))
                        + QStringLiteral("%"));
}

void TfrmRGBCombine::PressAt(int X, int Y)
{
    // An area needs three frames that fit together.
    if (FBusy.Busy()
        || !SameSize({ChannelOf(FFrames[0].get(), 0), ChannelOf(FFrames[1].get(), 1), ChannelOf(FFrames[2].get(), 2)}))
        return;
    const int s = AlignSide(oi::tooldlg::checkedIndex(grpAlignSizeItems));
    const int half = s / 2;
    // Converts from the zoomed picture to image pixels: at zoom 2 a press at 101 gives 50.5, which
    // rounds to the even 50.
    const int px = oi::roundHalfEven32(X / FZoom);
    const int py = oi::roundHalfEven32(Y / FZoom);
    // Near a border the area is cut, not moved: with half = 32 a press at column 10 gives 0 to 42
    // instead of -22 to 42.
    FAlignArea.Left = std::max(px - half, 0);
    FAlignArea.Top = std::max(py - half, 0);
    FAlignArea.Right = std::min(px + half, FFrames[0]->Width() - 1);
    FAlignArea.Bottom = std::min(py + half, FFrames[0]->Height() - 1);
    DrawZoomedView();
    btnAutoOffset->setEnabled(true);
}

void TfrmRGBCombine::SetBusy(bool Busy)
{
    for (const auto &f : Frames)
        f.Group->setEnabled(!Busy);
    oi::tooldlg::setEnabledAll({btnAutoOffset, grpAlignSize, btnPreview, btnZoomIn, btnZoomOut, btnOK, Image1}, !Busy);
}

void TfrmRGBCombine::AutoAlign()
{
    if (FBusy.Busy() || !SizeCheck())
        return;
    const int aw = FAlignArea.Right - FAlignArea.Left;
    const int ah = FAlignArea.Bottom - FAlignArea.Top;
    // The negative test catches the state before any press. The upper bounds are checked again
    // because smaller frames may have been opened since the area was set.
    if (FAlignArea.Left < 0 || aw < 2 || ah < 2 || FAlignArea.Right >= FFrames[0]->Width()
        || FAlignArea.Bottom >= FFrames[0]->Height()) {
        LogMessage(QStringLiteral("Auto Align Images needs an alignment area of at least 2 x 2 pixels; "
                                  "the offsets are unchanged."));
        return;
    }
    // Right and bottom stay fixed, and an odd extent loses its first column or row: edges 10 and
    // 21 give aw = 11, cx = 16 and the range 11 to 21, while 10 and 20 stay 10 to 20.
    const int cx = FAlignArea.Right - aw / 2, cy = FAlignArea.Bottom - ah / 2;
    const int x0 = cx - aw / 2, x1 = cx + aw / 2, y0 = cy - ah / 2, y1 = cy + ah / 2;
    {
        // The busy scope ends with this block, before RenderPreview below, which would otherwise
        // be deferred instead of drawn.
        oi::TBusyGuard::Scope busy(FBusy);
        SetBusy(true);
        try {
            TFFTDataContainer red(aw, ah, true), other(aw, ah, true);
            bool ok = CopyArea(ChannelOf(FFrames[0].get(), 0), x0, y0, x1, y1, red) && red.ForwardFFT() == 0;
            if (ok) {
                // Red is the reference, so its own shift is reset. Its spectrum is computed once
                // and compared with green and then blue, which share the second container.
                edtRedOffX->setFloatValue(0);
                edtRedOffY->setFloatValue(0);
            }
            for (int c = 1; c < 3 && ok; ++c) {
                int dx = 0, dy = 0;
                ok = CopyArea(ChannelOf(FFrames[c].get(), c), x0, y0, x1, y1, other) && other.ForwardFFT() == 0
                     && FindAlignmentOffset(red, other, dx, dy);
                if (ok) {
                    // The measured shift is entered with its sign reversed: dx = 4 sets an offset
                    // of -4.
                    Frames[c].OffX->setFloatValue(-dx);
                    Frames[c].OffY->setFloatValue(-dy);
                }
                // Events are let through here, which is why SetBusy disabled the controls first. A
                // false result ends the loop with ok still true, so no failure is logged.
                if (!FBusy.Pump())
                    break;
            }
            if (!ok)
                LogMessage(
                    QStringLiteral("Auto Align Images could not measure the offsets; the offsets are unchanged."));
        } catch (const std::exception &) {
        }
        // Placed after the catch so that the controls come back after an exception too.
        SetBusy(false);
    }
    // A close requested during the measurement is carried out only now, when the containers are
    // released and the busy scope has ended.
    if (FBusy.AbortRequested()) {
        QDialog::reject();
        return;
    }
    // A preview asked for meanwhile is the one made now.
    FBusy.TakeDeferred();
    RenderPreview();
}

bool TfrmRGBCombine::Combine()
{
    if (FBusy.Busy() || !SizeCheck())
        return false;
    try {
        // Read again rather than taken from the last preview, as the controls may have changed
        // since.
        for (int c = 0; c < 3; ++c)
            FPlacement[c] = PlacementOf(Frames[c].Intensity, Frames[c].OffX, Frames[c].OffY);
        TFImage result;
        // The picture is built in a local image, and the swap is tried only if composing
        // succeeded, so a failure halfway does not reach the main image.
        if (ComposeImage(FFrames[0]->Width(), FFrames[0]->Height(), result,
                         [this](int y, float *row) { CombineRow(y, row); })
            && SwapIntoMainImage(ImageContainer, result))
            return true;
    } catch (const std::exception &) {
    }
    ShowErrorBox(QStringLiteral("RGB Combine failed. See the log for details."));
    return false;
}
