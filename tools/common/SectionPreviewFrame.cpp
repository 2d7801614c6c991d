#include "tools/common/SectionPreviewFrame.h"

#include "core/Logging.h"
#include "core/Thumbnail.h"
#include "platform/Rounding.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- geometry

int TSectionGeometry::SectionWidth() const
{
    return std::min(ImageWidth, kViewSize);
}

int TSectionGeometry::SectionHeight() const
{
    return std::min(ImageHeight, kViewSize);
}

TRect TSectionGeometry::Section() const
{
    return TRect{Left, Top, Left + SectionWidth(), Top + SectionHeight()};
}

bool TSectionGeometry::Draggable() const
{
    return ImageWidth >= kViewSize || ImageHeight >= kViewSize;
}

void TSectionGeometry::Clamp()
{
    Left = std::clamp(Left, 0, std::max(0, ImageWidth - SectionWidth()));
    Top = std::clamp(Top, 0, std::max(0, ImageHeight - SectionHeight()));
}

void TSectionGeometry::Reset(int Width, int Height)
{
    ImageWidth = std::max(0, Width);
    ImageHeight = std::max(0, Height);
    Left = 0;
    Top = 0;
}

void TSectionGeometry::MoveBy(int dx, int dy)
{
    // 64-bit sums: a wild mouse position must not wrap the section around.
    const int64_t l = int64_t(Left) + dx;
    const int64_t t = int64_t(Top) + dy;
    Left = static_cast<int>(std::clamp<int64_t>(l, 0, std::max(0, ImageWidth - SectionWidth())));
    Top = static_cast<int>(std::clamp<int64_t>(t, 0, std::max(0, ImageHeight - SectionHeight())));
}

QRect TNavigatorMapping::FrameRect(int Left, int Top) const
{
    if (ThumbWidth <= 0 || ThumbHeight <= 0 || DisplayWidth <= 0 || DisplayHeight <= 0)
        return {};
    const double sx = double(DisplayWidth) / ThumbWidth;
    const double sy = double(DisplayHeight) / ThumbHeight;
    const int a = oi::roundHalfEven32(Left / sx);
    const int b = oi::roundHalfEven32(Top / sy);
    const int c = std::min(a + oi::roundHalfEven32(TSectionGeometry::kViewSize / sx), ThumbWidth);
    const int d = std::min(b + oi::roundHalfEven32(TSectionGeometry::kViewSize / sy), ThumbHeight);
    return QRect(QPoint(a, b), QPoint(c - 1, d - 1));
}

int TNavigatorMapping::ToImageX(int x) const
{
    return ThumbWidth > 0 ? static_cast<int>(int64_t(x) * DisplayWidth / ThumbWidth) : 0;
}

int TNavigatorMapping::ToImageY(int y) const
{
    return ThumbHeight > 0 ? static_cast<int>(int64_t(y) * DisplayHeight / ThumbHeight) : 0;
}

// ---------------------------------------------------------------- bitmap view

TBitmapView::TBitmapView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBitmapView::SetBitmap(oi::Bitmap24Ptr Bitmap)
{
    FBitmap = std::move(Bitmap);
    update();
}

void TBitmapView::SetFrame(const QRect &Frame)
{
    FFrame = Frame;
    update();
}

void TBitmapView::PaintTo(QPainter &p) const
{
    p.fillRect(rect(), Qt::black);
    if (FBitmap && !FBitmap->isEmpty()) {
        auto lock = FBitmap->lock();
        p.drawImage(0, 0, FBitmap->view());
    }
    if (!FFrame.isEmpty()) {
        p.setPen(QPen(Qt::red, 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(FFrame.adjusted(0, 0, -1, -1).translated(0, 0));
    }
}

QImage TBitmapView::Rendered() const
{
    QImage img(size(), QImage::Format_RGB888);
    QPainter p(&img);
    PaintTo(p);
    return img;
}

void TBitmapView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    PaintTo(p);
}

void TBitmapView::mousePressEvent(QMouseEvent *event)
{
    if (OnMouseDown)
        OnMouseDown(event->position().toPoint().x(), event->position().toPoint().y(), event->buttons());
}

void TBitmapView::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMouseMove)
        OnMouseMove(event->position().toPoint().x(), event->position().toPoint().y(), event->buttons());
}

void TBitmapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (OnMouseUp)
        OnMouseUp(event->position().toPoint().x(), event->position().toPoint().y(), event->buttons());
}

// ---------------------------------------------------------------- the frame

namespace {

QGroupBox *group(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *g = new QGroupBox(caption, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(geometry);
    return g;
}

QPushButton *pushButton(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TSectionPreviewFrame::TSectionPreviewFrame(QWidget *AOwner, const TFrameOptions &Options)
    : QDialog(AOwner), FOptions(Options)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    const QSize client = FOptions.ClientSize;
    setFixedSize(client);
    // Without the "Status" group the navigator sits level with the bottom of
    // "Preview" and the buttons follow the client size.
    const int bottom = FOptions.StatusInPreview ? 8 + 561 : 646;

    ToolArea = new QWidget(this);
    ToolArea->setObjectName(QStringLiteral("ToolArea"));
    ToolArea->setGeometry(7, 8, 263, bottom - 119 - 8 - 6);

    grpPreview = group(this, "grpPreview", QStringLiteral("Preview"), QRect(275, 8, 546, 561));
    imgBefore = new TBitmapView(grpPreview);
    imgBefore->setObjectName(QStringLiteral("imgBefore"));
    imgBefore->setGeometry(23, 24, TSectionGeometry::kViewSize, TSectionGeometry::kViewSize);
    btnBefore = new QToolButton(grpPreview);
    btnBefore->setObjectName(QStringLiteral("btnBefore"));
    btnBefore->setGeometry(23, 530, 23, 22);
    btnBefore->setText(QStringLiteral("B"));
    btnBefore->setToolTip(QStringLiteral("Click and hold to see the original image"));
    if (FOptions.HasPreviewButton)
        btnPreview = pushButton(grpPreview, "btnPreview", QStringLiteral("Do Preview"), QRect(133, 528, 280, 25));

    if (FOptions.StatusInPreview) {
        // "Working..." and the bar beside btnBefore, shown only during a job.
        lblStatus = new QLabel(QStringLiteral("Working..."), grpPreview);
        lblStatus->setObjectName(QStringLiteral("lblStatus"));
        lblStatus->setGeometry(56, 533, 80, 16);
        lblStatus->hide();
        pgsProgress = new QProgressBar(grpPreview);
        pgsProgress->setObjectName(QStringLiteral("pgsProgress"));
        pgsProgress->setGeometry(140, 533, 383, 17);
        pgsProgress->hide();
        lblBatch = new QLabel(FOptions.BatchIdleText, grpPreview);
        lblBatch->setObjectName(QStringLiteral("lblBatch"));
        lblBatch->hide();
    } else {
        grpStatus = group(this, "grpStatus", QStringLiteral("Status"), QRect(275, 575, 546, 71));
        lblStatus = new QLabel(QStringLiteral("Idle"), grpStatus);
        lblStatus->setObjectName(QStringLiteral("lblStatus"));
        // As wide as the bar: the batch summary is the longest text and shows
        // once lblBatch (laid over the right end) is hidden again.
        lblStatus->setGeometry(16, 18, 513, 16);
        lblStatus->setVisible(FOptions.HasStatusLabel);
        lblBatch = new QLabel(FOptions.BatchIdleText, grpStatus);
        lblBatch->setObjectName(QStringLiteral("lblBatch"));
        lblBatch->setGeometry(320, 18, 210, 16);
        lblBatch->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblBatch->hide();
        pgsProgress = new QProgressBar(grpStatus);
        pgsProgress->setObjectName(QStringLiteral("pgsProgress"));
        // Without the label the bar sits in the middle of the group.
        pgsProgress->setGeometry(16, FOptions.HasStatusLabel ? 40 : 30, 513, 17);
    }
    pgsProgress->setTextVisible(false);
    pgsProgress->setRange(0, 100);
    pgsProgress->setValue(0);

    grpNavigator = group(this, "grpNavigator", QStringLiteral("Preview Navigator"), QRect(8, bottom - 119, 261, 119));
    imgNavigator = new TBitmapView(grpNavigator);
    imgNavigator->setObjectName(QStringLiteral("imgNavigator"));
    imgNavigator->setGeometry(70, 24, 120, 80);

    btnOK = pushButton(this, "btnOK", QStringLiteral("OK"), QRect(client.width() - 162, client.height() - 30, 75, 25));
    btnCancel = pushButton(this, "btnCancel", QStringLiteral("Cancel"), QRect(client.width() - 81, client.height() - 30, 75, 25));

    if (FOptions.HasPresets) {
        grpPresets = new QGroupBox(QStringLiteral("Presets"));
        grpPresets->setObjectName(QStringLiteral("grpPresets"));
        cmbPresets = new QComboBox(grpPresets);
        cmbPresets->setObjectName(QStringLiteral("cmbPresets"));
        cmbPresets->addItem(QStringLiteral("Default"));
        btnPresetAdd = new QToolButton(grpPresets);
        btnPresetAdd->setObjectName(QStringLiteral("btnPresetAdd"));
        btnPresetAdd->setText(QStringLiteral("+"));
        btnPresetAdd->setToolTip(QStringLiteral("Save preset"));
        btnPresetAdd->setAutoRaise(true);
        btnPresetRemove = new QToolButton(grpPresets);
        btnPresetRemove->setObjectName(QStringLiteral("btnPresetRemove"));
        btnPresetRemove->setText(QStringLiteral("-"));
        btnPresetRemove->setToolTip(QStringLiteral("Delete preset"));
        btnPresetRemove->setAutoRaise(true);
        grpPresets->setMinimumHeight(56);
        cmbPresets->setGeometry(10, 22, 170, 22);
        btnPresetAdd->setGeometry(186, 21, 24, 24);
        btnPresetRemove->setGeometry(212, 21, 24, 24);
        grpPresets->setParent(ToolArea);
        // The user's choice only: a programmatic index change applies nothing.
        connect(cmbPresets, &QComboBox::activated, this, [this](int) {
            FPresetSelected = true;
            ApplyPreset();
            FPresetSelected = false;
            if (FOptions.CustomPresetRunsPreview && cmbPresets->currentIndex() == cmbPresets->count() - 1)
                RequestProcessing();
        });
        connect(btnPresetAdd, &QToolButton::clicked, this, &TSectionPreviewFrame::btnPresetAddClick);
        connect(btnPresetRemove, &QToolButton::clicked, this, &TSectionPreviewFrame::btnPresetRemoveClick);
    }
    if (FOptions.HasBatch) {
        btnBatchProcessing = pushButton(this, "btnBatchProcessing", QStringLiteral("Batch Processing..."),
                                        QRect(275, client.height() - 30, 120, 25));
        connect(btnBatchProcessing, &QPushButton::clicked, this, &TSectionPreviewFrame::btnBatchProcessingClick);
    }

    connect(btnBefore, &QToolButton::pressed, this, [this] { ShowBitmap(FBeforeBMP); });
    connect(btnBefore, &QToolButton::released, this, [this] { ShowAfterBitmap(); });
    if (btnPreview)
        connect(btnPreview, &QPushButton::clicked, this, [this] { StartRun(TRunKind::Preview); });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (FOptions.DialogLifeWorker)
            RequestSectionJob(false);
        else
            StartRun(TRunKind::Full);
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    imgBefore->OnMouseDown = [this](int x, int y, Qt::MouseButtons b) { imgBeforeMouseDown(x, y, b); };
    imgBefore->OnMouseMove = [this](int x, int y, Qt::MouseButtons b) { imgBeforeMouseMove(x, y, b); };
    imgBefore->OnMouseUp = [this](int x, int y, Qt::MouseButtons b) { ViewMouseUp(x, y, b); };
    imgNavigator->OnMouseDown = [this](int x, int y, Qt::MouseButtons b) { imgNavigatorMouseDown(x, y, b); };
    imgNavigator->OnMouseMove = [this](int x, int y, Qt::MouseButtons b) { imgNavigatorMouseMove(x, y, b); };
    imgNavigator->OnMouseUp = [this](int x, int y, Qt::MouseButtons b) { ViewMouseUp(x, y, b); };

    InstallDefaultQuestions();
}

TSectionPreviewFrame::~TSectionPreviewFrame()
{
    // A dialog destroyed without closing still ends its worker by the owner rule.
    FClosing = true;
    StopWorker();
}

TNavigatorMapping TSectionPreviewFrame::NavigatorMapping() const
{
    TNavigatorMapping m;
    oi::Bitmap24Ptr display = ImageContainer ? ImageContainer->DisplayBitmap() : nullptr;
    m.DisplayWidth = display ? display->width() : FGeometry.ImageWidth;
    m.DisplayHeight = display ? display->height() : FGeometry.ImageHeight;
    m.ThumbWidth = FNaviBMP ? FNaviBMP->width() : 0;
    m.ThumbHeight = FNaviBMP ? FNaviBMP->height() : 0;
    return m;
}

void TSectionPreviewFrame::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TSectionPreviewFrame::FormShow()
{
    FClosing = false;
    FMx = 0;
    FMy = 0;
    FGeometry.Reset(ImageContainer ? ImageContainer->Width() : 0, ImageContainer ? ImageContainer->Height() : 0);

    FAfterBMP = oi::Bitmap24::create(TSectionGeometry::kViewSize, TSectionGeometry::kViewSize);
    FBeforeBMP = oi::Bitmap24::create(TSectionGeometry::kViewSize, TSectionGeometry::kViewSize);

    FNaviBMP = CreateThumbnail(ImageContainer ? ImageContainer->DisplayBitmap() : nullptr, 120, 80, Qt::white);
    if (FNaviBMP) {
        const int w = FNaviBMP->width();
        const int h = FNaviBMP->height();
        imgNavigator->setGeometry(grpNavigator->width() / 2 - w / 2, grpNavigator->height() / 2 - h / 2 + 5, w, h);
    }
    imgNavigator->SetBitmap(FNaviBMP);

    FRunning = false;
    FUpdateNeeded = false;
    if (FOptions.DialogLifeWorker) {
        // Made suspended; the first request starts its thread.
        std::unique_ptr<oi::job::PersistentWorkerBase> worker = CreateDialogWorker();
        FWorker = std::move(worker);
    }
    UpdateSectionBitmaps();
    InitialiseTool();
    DrawNavigator();
}

void TSectionPreviewFrame::UpdateSectionBitmaps()
{
    const TRect s = FGeometry.Section();
    oi::Bitmap24Ptr source = ImageContainer ? ImageContainer->OriginalBitmap() : nullptr;
    for (const oi::Bitmap24Ptr &dest : {FBeforeBMP, FAfterBMP}) {
        if (!dest)
            continue;
        auto destLock = dest->lock();
        std::memset(dest->bits(), 0, static_cast<size_t>(dest->stride()) * dest->height());
        if (!source || source->isEmpty())
            continue;
        auto sourceLock = source->lock();
        const int w = std::min({s.Right - s.Left, dest->width(), source->width() - s.Left});
        const int h = std::min({s.Bottom - s.Top, dest->height(), source->height() - s.Top});
        for (int y = 0; y < h; ++y)
            std::memcpy(dest->scanLine(y), source->scanLine(s.Top + y) + 3 * static_cast<size_t>(s.Left),
                        3 * static_cast<size_t>(std::max(0, w)));
    }
    ShowAfterBitmap();
}

void TSectionPreviewFrame::ShowBitmap(const oi::Bitmap24Ptr &Bitmap)
{
    imgBefore->SetBitmap(Bitmap);
}

void TSectionPreviewFrame::ShowAfterBitmap()
{
    ShowBitmap(FAfterBMP);
}

void TSectionPreviewFrame::DrawNavigator()
{
    imgNavigator->SetBitmap(FNaviBMP);
    imgNavigator->SetFrame(NavigatorMapping().FrameRect(FGeometry.Left, FGeometry.Top));
}

// ---------------------------------------------------------------- dragging

void TSectionPreviewFrame::imgBeforeMouseDown(int x, int y, Qt::MouseButtons)
{
    FMx = x;
    FMy = y;
}

void TSectionPreviewFrame::imgBeforeMouseMove(int x, int y, Qt::MouseButtons b)
{
    if (!(b & Qt::LeftButton) || !FGeometry.Draggable())
        return;
    // The image follows the mouse.
    FGeometry.MoveBy(FMx - x, FMy - y);
    FMx = x;
    FMy = y;
    SectionMoved();
}

void TSectionPreviewFrame::imgNavigatorMouseDown(int x, int y, Qt::MouseButtons)
{
    const TNavigatorMapping m = NavigatorMapping();
    FMx = m.ToImageX(x);
    FMy = m.ToImageY(y);
}

void TSectionPreviewFrame::imgNavigatorMouseMove(int x, int y, Qt::MouseButtons b)
{
    const TNavigatorMapping m = NavigatorMapping();
    const int a = m.ToImageX(x);
    const int c = m.ToImageY(y);
    if (!(b & Qt::LeftButton) || !FGeometry.Draggable())
        return;
    // The frame follows the mouse.
    FGeometry.MoveBy(a - FMx, c - FMy);
    FMx = a;
    FMy = c;
    SectionMoved();
}

void TSectionPreviewFrame::ViewMouseUp(int, int, Qt::MouseButtons)
{
    if (FClosing)
        return;
    if (FOptions.DialogLifeWorker)
        RequestSectionJob(true); // a click or the end of a drag: new layers for the section
    else
        AutoPreviewAfterDrag();
}

void TSectionPreviewFrame::SectionMoved()
{
    UpdateSectionBitmaps();
    DrawNavigator();
}

// ---------------------------------------------------------------- runs

void TSectionPreviewFrame::SetRunControlsEnabled(bool Enabled)
{
    btnOK->setEnabled(Enabled);
    if (btnPreview && FOptions.DisablePreviewButtonDuringRun)
        btnPreview->setEnabled(Enabled);
    if (btnBatchProcessing)
        btnBatchProcessing->setEnabled(Enabled);
    if (FOptions.DisableViewsDuringRun) {
        grpPreview->setEnabled(Enabled);
        grpNavigator->setEnabled(Enabled);
    }
}

void TSectionPreviewFrame::StartRun(TRunKind Kind)
{
    if (FClosing)
        return;
    if (FRunning) {
        if (Kind == TRunKind::Preview)
            FUpdateNeeded = true;
        return;
    }
    TFImage *source = Kind == TRunKind::Batch ? FBatchImage.get() : ImageContainer;
    if (!source || !source->HasPixels() || source->Width() <= 0 || source->Height() <= 0) {
        RunFailedToStart(Kind);
        return;
    }
    FRunMaximum = std::max(1, ProgressMaximum(Kind));
    pgsProgress->setRange(0, FRunMaximum);
    pgsProgress->setValue(0);
    lblStatus->setText(QStringLiteral("Preparing image..."));

    TRect area = Kind == TRunKind::Preview ? FGeometry.Section() : TRect{0, 0, source->Width(), source->Height()};
    FWorker = CreateWorker(Kind, *source, area);
    if (!FWorker) {
        RunFailedToStart(Kind);
        return;
    }
    FRunKind = Kind;
    FRunSection = area;
    FWorker->Start();
    if (Kind != TRunKind::Batch)
        SetRunControlsEnabled(false);
    FRunning = true;
    FUpdateNeeded = false;
}

void TSectionPreviewFrame::RunFailedToStart(TRunKind Kind)
{
    FWorker.reset();
    ResetProgress();
    lblStatus->setText(QStringLiteral("Idle"));
    if (Kind == TRunKind::Batch) {
        // Counted with the file; the batch goes on.
        FRunning = true;
        FRunKind = Kind;
        BatchRunDone(-1);
        return;
    }
    ShowErrorBox(FOptions.FailureText);
}

void TSectionPreviewFrame::StopWorker()
{
    if (!FWorker)
        return;
    FWorker->Shutdown();
    FWorker.reset();
}

void TSectionPreviewFrame::ShowMarquee()
{
    pgsProgress->setRange(0, 0);
}

void TSectionPreviewFrame::ResetProgress()
{
    if (pgsProgress->maximum() == 0)
        pgsProgress->setRange(0, FRunMaximum);
    pgsProgress->setValue(0);
}

int TSectionPreviewFrame::StepProgress()
{
    if (pgsProgress->maximum() == 0)
        pgsProgress->setRange(0, FRunMaximum);
    const int next = std::min(pgsProgress->value() + 1, pgsProgress->maximum());
    pgsProgress->setValue(next);
    return next;
}

bool TSectionPreviewFrame::event(QEvent *e)
{
    if (e->type() != oi::OIMessageEvent::eventType())
        return QDialog::event(e);
    const auto &m = static_cast<const oi::OIMessageEvent &>(*e);
    if (FOptions.DialogLifeWorker) {
        if (!FClosing && FWorker)
            JobMessage(m);
        return true;
    }
    // Messages of a worker this dialog no longer holds (or of another
    // dialog's worker) go nowhere.
    if (FClosing || !FWorker || !FRunning)
        return true;
    if (m.msg == FOptions.PreviewDoneMessage && FRunKind == TRunKind::Preview)
        PreviewDone(m.lParam);
    else if (m.msg == FOptions.DoneMessage && FRunKind == TRunKind::Full)
        FullRunDone(m.lParam);
    else if (m.msg == FOptions.DoneMessage && FRunKind == TRunKind::Batch)
        BatchRunDone(m.lParam);
    else if (std::find(FOptions.ProgressMessages.begin(), FOptions.ProgressMessages.end(), m.msg) !=
             FOptions.ProgressMessages.end())
        HandleProgressMessage(m);
    return true;
}

void TSectionPreviewFrame::PreviewDone(intptr_t LParam)
{
    if (FOptions.DisableViewsDuringRun) {
        grpPreview->setEnabled(true);
        grpNavigator->setEnabled(true);
    }
    oi::Bitmap24Ptr result = LParam == -1 ? nullptr : TakePreviewBitmap(*FWorker);
    oi::Bitmap24Ptr copy = result ? result->clone() : nullptr;
    StopWorker();
    ResetProgress();
    lblStatus->setText(QStringLiteral("Idle"));
    SetRunControlsEnabled(true);
    FRunning = false;
    // Where the views stay usable during a run, the section may have moved
    // meanwhile: a result of another section is not shown over this one.
    const TRect now = FGeometry.Section();
    const bool sameSection = now.Left == FRunSection.Left && now.Top == FRunSection.Top &&
                             now.Right == FRunSection.Right && now.Bottom == FRunSection.Bottom;
    if (!copy) {
        ShowErrorBox(FOptions.FailureText);
    } else if (sameSection) {
        FAfterBMP = copy;
        ShowAfterBitmap();
    }
    if (FUpdateNeeded && !FClosing)
        StartRun(TRunKind::Preview);
}

void TSectionPreviewFrame::FullRunDone(intptr_t LParam)
{
    const bool ok = LParam != -1 && ImageContainer && CopyResultToImage(*FWorker, *ImageContainer);
    StopWorker();
    ResetProgress();
    lblStatus->setText(QStringLiteral("Idle"));
    FRunning = false;
    if (ok) {
        done(QDialog::Accepted);
        return;
    }
    SetRunControlsEnabled(true);
    ShowErrorBox(FOptions.FailureText);
    if (FClosing)
        return;
    if (FOptions.FailedFullRunCloses)
        done(QDialog::Rejected);
    else if (FUpdateNeeded)
        StartRun(TRunKind::Preview); // a setting changed during the run: its preview is still due
}

void TSectionPreviewFrame::EnableControls(bool Enabled)
{
    btnOK->setEnabled(Enabled);
    if (btnPreview)
        btnPreview->setEnabled(Enabled);
    if (btnBatchProcessing)
        btnBatchProcessing->setEnabled(Enabled);
    imgBefore->setEnabled(Enabled);
    QList<QWidget *> groups = {grpPresets, grpNavigator, grpPreview};
    groups += ToolControlGroups();
    for (QWidget *g : groups)
        SetChildControlsEnabled(g, Enabled);
    if (FOptions.StatusInPreview) {
        // The bar and "Working..." report the run that disabled the rest of
        // the "Preview" group, so they stay readable.
        pgsProgress->setEnabled(true);
        lblStatus->setEnabled(true);
    }
    ControlsEnabled(Enabled);
}

// ---------------------------------------------------------------- closing

void TSectionPreviewFrame::done(int r)
{
    if (FClosing)
        return; // a second close while the first one lets messages through
    FClosing = true;
    if (FWorker && FOptions.DialogLifeWorker) {
        // Terminate, wake, join: a smoother stops at its next column. Only
        // then may the container go.
        StopWorker();
        FData.reset();
        FPendingSectionJob.reset();
    }
    if (FWorker) {
        if (FWorker->Active()) {
            lblStatus->setText(QStringLiteral("Stopping..."));
            QApplication::processEvents();
            r = QDialog::Rejected;
        }
        StopWorker();
    }
    FRunning = false;
    if (r == QDialog::Accepted)
        SaveSettings();
    FBeforeBMP.reset();
    FAfterBMP.reset();
    FNaviBMP.reset();
    imgBefore->SetBitmap(nullptr);
    imgNavigator->SetBitmap(nullptr);
    if (FDoingBatch)
        FreeBatch();
    QDialog::done(r);
}
