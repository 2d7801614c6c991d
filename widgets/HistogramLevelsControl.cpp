/*
 * Shows a chart above three pointers and turns their pixel positions into levels. The positions
 * lead: a setter or a drag moves a pointer, limits it against its neighbours, and
 * RecomputeLevels() then derives the fractions. When black or white moves, the mid pointer keeps
 * its share of the span, which has to be taken into FDSP beforehand. Drags and ResetLevels() raise
 * OnChange; the single setters stay silent.
 */
#include "widgets/HistogramLevelsControl.h"

#include "platform/Rounding.h"

#include <QMouseEvent>
#include <algorithm>
#include <QPainter>
#include <cmath>

// Resources of a static library must be registered by hand, once.
static void InitControlResources()
{
    // The static's initialiser runs once, however many controls are built. Q_INIT_RESOURCE must
    // not be used inside a namespace, so this function stays out of the one below.
    static const bool done = [] {
        Q_INIT_RESOURCE(controls);
        return true;
    }();
    (void)done;
}

namespace {

QImage LoadPointer(const char *name)
{
    QImage img(QString::fromLatin1(":/controls/%1.png").arg(QLatin1String(name)));
    if (img.isNull()) { // never expected: the pictures are built in
        img = QImage(11, 15, QImage::Format_ARGB32);
        img.fill(QColor(170, 170, 170));
    }
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

THistogramLevels::THistogramLevels(QWidget *AOwner) : QWidget(AOwner)
{
    InitControlResources();
    FBPointer = LoadPointer("BLACK_PTR");
    FMPointer = LoadPointer("MID_PTR");
    FWPointer = LoadPointer("WHITE_PTR");
    FPtrWidth = FBPointer.width();
    resize(267, 127);
    // RenderPicture() covers the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FChartBMP = QImage(256, 110, QImage::Format_RGB888);
    FChartBMP.fill(Qt::black);
    FBlackX = 0;
    FMidX = (width() - FMPointer.width()) / 2;
    FWhiteX = width() - FWPointer.width();
    FBlackLevel = 0.0f;
    FMidLevel = 0.5f;
    FWhiteLevel = 1.0f;
}

THistogramLevels::~THistogramLevels() = default;

void THistogramLevels::Changed()
{
    if (isEnabled())
        Q_EMIT OnChange();
}

// Black and white are fractions of the track, mid a fraction of the span between them. On a track
// of 256, pointers at 64, 160 and 192 give 0.25, 0.75 and 0.75. The equality test also keeps a
// zero span out of the division.
void THistogramLevels::RecomputeLevels()
{
    const int L = TrackLength();
    if (L <= 0)
        return;
    FBlackLevel = static_cast<float>(FBlackX) / L;
    FWhiteLevel = static_cast<float>(FWhiteX) / L;
    // The centre of the whole track is an exact neutral midtone.
    if (FMidX == L / 2 || FWhiteX == FBlackX)
        FMidLevel = 0.5f;
    else
        FMidLevel = static_cast<float>(FMidX - FBlackX) / static_cast<float>(FWhiteX - FBlackX);
}

// Call before moving black or white, while the old span still stands; a zero span leaves the
// earlier share in force.
void THistogramLevels::TakeRelativeMid()
{
    if (FWhiteX != FBlackX)
        FDSP = static_cast<float>(FMidX - FBlackX) / static_cast<float>(FWhiteX - FBlackX);
}

void THistogramLevels::ClampMidBetween()
{
    // Keeps MidLevel strictly inside (0, 1): a mid pointer on or past a
    // neighbour would put a pole into the levels curve.
    if (FMidX <= FBlackX)
        FMidX = FBlackX + 1;
    if (FMidX >= FWhiteX)
        FMidX = FWhiteX - 1;
}

// With a share of 0.5, moving black from 0 to 64 under white at 256 takes mid from 128 to 160.
void THistogramLevels::MidFollows()
{
    FMidX = oi::roundHalfEven32(FBlackX + static_cast<double>(FDSP) * (FWhiteX - FBlackX));
    ClampMidBetween();
}

void THistogramLevels::setBlackLevel(float Value)
{
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(Value >= 0.0f && Value <= 1.0f))
        return;
    const int L = TrackLength();
    TakeRelativeMid();
    // Black stops one pixel short of where mid stands now. With mid at 128 of 256, a value of 0.75
    // asks for 192 but gets 127, and mid then moves on to 192.
    int b = qBound(0, oi::roundHalfEven32(static_cast<double>(Value) * L), qMax(L, 0));
    if (b >= FMidX)
        b = FMidX - 1;
    FBlackX = b;
    MidFollows();
    RecomputeLevels();
    update();
}

void THistogramLevels::setWhiteLevel(float Value)
{
    if (!(Value >= 0.0f && Value <= 1.0f))
        return;
    const int L = TrackLength();
    TakeRelativeMid();
    int w = qBound(0, oi::roundHalfEven32(static_cast<double>(Value) * L), qMax(L, 0));
    if (w <= FMidX)
        w = FMidX + 1;
    FWhiteX = w;
    MidFollows();
    RecomputeLevels();
    update();
}

// Value is a place on the whole track, while MidLevel() reads relative to black and white: on a
// track of 256 with black at 64 and white at 256, writing 0.625 puts mid at 160, which reads back
// as 0.5.
void THistogramLevels::setMidLevel(float Value)
{
    if (!(Value >= 0.0f && Value <= 1.0f))
        return;
    const int L = TrackLength();
    int m = oi::roundHalfEven32(static_cast<double>(Value) * L);
    if (m < FBlackX)
        m = FBlackX + 1;
    if (m > FWhiteX)
        m = FWhiteX - 1;
    FMidX = m;
    ClampMidBetween();
    RecomputeLevels();
    update();
}

void THistogramLevels::SetLevels(float Black, float White)
{
    if (!(Black >= 0.0f && Black <= 1.0f && White >= 0.0f && White <= 1.0f))
        return;
    const int L = TrackLength();
    if (L < 2)
        return;
    TakeRelativeMid();
    int b = qBound(0, oi::roundHalfEven32(static_cast<double>(Black) * L), L);
    int w = qBound(0, oi::roundHalfEven32(static_cast<double>(White) * L), L);
    // Room for the mid pointer between them.
    if (w < b + 2) {
        // Two levels of 1 on a track of 256 become 254 and 256, leaving 255 for mid.
        w = std::min(b + 2, L);
        b = w - 2;
    }
    FBlackX = b;
    FWhiteX = w;
    MidFollows();
    RecomputeLevels();
    update();
}

void THistogramLevels::ResetLevels()
{
    setBlackLevel(0.0f);
    setWhiteLevel(1.0f);
    // Mid comes last because both writes before it drag the mid pointer along.
    setMidLevel(0.5f);
    update();
    Changed();
}

void THistogramLevels::setBackgrounColor(const QColor &Value)
{
    FBackgroundColor = Value;
    update();
}

void THistogramLevels::setShowLevelLines(bool Value)
{
    FShowLevelLines = Value;
    update();
}

void THistogramLevels::setChartBMP(const oi::Bitmap24 &Chart)
{
    QImage copy;
    {
        // The bitmap is locked only while its picture is taken, not during the painting.
        auto lock = Chart.lock();
        copy = Chart.toImage();
    }
    // The chart keeps its own size: a smaller picture leaves black around it, a larger one is cut
    // off at the right and bottom.
    FChartBMP.fill(Qt::black);
    QPainter p(&FChartBMP);
    p.drawImage(0, 0, copy);
    p.end();
    update();
}

void THistogramLevels::setChartBMP(const oi::Bitmap24Ptr &Chart)
{
    if (Chart)
        setChartBMP(*Chart);
}

void THistogramLevels::mousePressEvent(QMouseEvent *event)
{
    const int x = static_cast<int>(std::floor(event->position().x()));
    const int y = static_cast<int>(std::floor(event->position().y()));
    if (y > height() - 15) {
        if (FBlackX < x && x < FBlackX + FPtrWidth) {
            FBDragging = true;
            // Remembers where the pointer was gripped, so it does not jump to the cursor: gripped
            // 5 pixels in, a move to x = 25 puts it at 20.
            FOffset = x - FBlackX;
        }
        if (FMidX < x && x < FMidX + FPtrWidth) {
            FMDragging = true;
            FOffset = x - FMidX;
        }
        if (FWhiteX < x && x < FWhiteX + FPtrWidth) {
            FWDragging = true;
            FOffset = x - FWhiteX;
        }
        // Taken once per press, so rounding does not add up over the many moves of a drag.
        TakeRelativeMid();
    }
}

void THistogramLevels::mouseMoveEvent(QMouseEvent *event)
{
    const int x = static_cast<int>(std::floor(event->position().x()));
    const int L = qMax(TrackLength(), 0);
    if (FBDragging) {
        FBlackX = qBound(0, x - FOffset, L);
        if (FBlackX >= FMidX)
            FBlackX = FMidX - 1;
        MidFollows();
        RecomputeLevels();
        Changed();
    }
    if (FWDragging) {
        FWhiteX = qBound(0, x - FOffset, L);
        if (FWhiteX <= FMidX)
            FWhiteX = FMidX + 1;
        MidFollows();
        RecomputeLevels();
        Changed();
    }
    if (FMDragging) {
        FMidX = x - FOffset;
        // A dragged mid pointer stays clear of its neighbours by more than a pointer's width: with
        // black at 0 and a width of 11, it stops at 12.
        if (FMidX <= FBlackX + FPtrWidth)
            FMidX = FBlackX + FPtrWidth + 1;
        if (FMidX >= FWhiteX - FPtrWidth)
            FMidX = FWhiteX - FPtrWidth - 1;
        ClampMidBetween();
        RecomputeLevels();
        Changed();
    }
    update();
}

void THistogramLevels::mouseReleaseEvent(QMouseEvent *event)
{
    FBDragging = FMDragging = FWDragging = false;
    update();
    QWidget::mouseReleaseEvent(event);
}

QImage THistogramLevels::RenderPicture() const
{
    QImage img(qMax(width(), 1), qMax(height(), 1), QImage::Format_RGB32);
    img.fill(FBackgroundColor);
    QPainter p(&img);
    // A pointer's position is its left edge, so chart and lines shift by half its width to sit
    // over its centre. A disabled control omits the chart but still draws the pointers.
    const int half = FPtrWidth / 2;
    if (isEnabled())
        p.drawImage(half, 0, FChartBMP);
    const int py = height() - 16;
    if (FShowLevelLines) {
        p.setPen(QColor(80, 80, 80));
        for (int x : {FBlackX, FMidX, FWhiteX})
            p.drawLine(half + x, height() - 18, half + x, 0);
    }
    p.drawImage(FBlackX, py, FBPointer);
    p.drawImage(FMidX, py, FMPointer);
    p.drawImage(FWhiteX, py, FWPointer);
    p.end();
    return img;
}

void THistogramLevels::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, RenderPicture());
}
