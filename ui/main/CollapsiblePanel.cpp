/*
 * A panel paints its own header inside the top margin of its layout, and the body widget fills the
 * space below. Header clicks end in setCollapsed, and both it and setGroupHeaderHeight finish in
 * updateGeometryForState, which keeps margin, body visibility and height limits in agreement. The
 * group stacks panels in a scroll area and hands its header height to each one.
 */
#include "ui/main/CollapsiblePanel.h"
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace oi {

namespace {
const QColor kHeaderStrip(0x32, 0x32, 0x32);
const QColor kHeaderLine(0x46, 0x46, 0x46);
const QColor kHeaderBack(0x30, 0x30, 0x30);
}

CollapsiblePanel::CollapsiblePanel(const QString &caption, QWidget *parent)
    : QWidget(parent), m_caption(caption)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("body"));
    m_layout->addWidget(m_body);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    updateGeometryForState();
}

void CollapsiblePanel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void CollapsiblePanel::setCollapsed(bool collapsed)
{
    // Callers may repeat a state freely: the signal goes out for a real change only.
    if (m_collapsed == collapsed)
        return;
    m_collapsed = collapsed;
    updateGeometryForState();
    Q_EMIT collapsedChanged(collapsed);
}

void CollapsiblePanel::setGroupHeaderHeight(int h)
{
    m_groupHeaderHeight = h;
    updateGeometryForState();
}

void CollapsiblePanel::updateGeometryForState()
{
    // The margin keeps the body clear of the painted header; a group height of 20 reserves 26
    // pixels.
    m_layout->setContentsMargins(0, headerHeight(), 0, 0);
    m_body->setVisible(!m_collapsed);
    if (m_collapsed)
        setFixedHeight(headerHeight());
    else {
        // setFixedHeight pinned both the minimum and the maximum, so expanding has to release both
        // or the panel would stay at header height.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    updateGeometry();
    update();
}

void CollapsiblePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawHeaderBackground(p);
    drawHeaderCaption(p);
}

void CollapsiblePanel::drawHeaderBackground(QPainter &p)
{
    const int w = width();
    p.fillRect(0, 0, w, m_groupHeaderHeight, kHeaderBack);
    p.fillRect(0, m_groupHeaderHeight, w, headerHeight() - m_groupHeaderHeight, kHeaderStrip);
    p.setPen(kHeaderLine);
    p.drawLine(5, m_groupHeaderHeight + 2, w - 5, m_groupHeaderHeight + 2);

    // Expand/collapse chevron left of the caption.
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    // With a group height of 20, cy is 10: collapsed, the triangle points right with its tip at
    // (11, 10); expanded, it points down with its tip at (9, 12).
    const double cy = m_groupHeaderHeight / 2.0;
    if (m_collapsed) {
        tri.moveTo(7, cy - 4);
        tri.lineTo(11, cy);
        tri.lineTo(7, cy + 4);
    } else {
        tri.moveTo(5, cy - 2);
        tri.lineTo(13, cy - 2);
        tri.lineTo(9, cy + 2);
    }
    tri.closeSubpath();
    p.fillPath(tri, QColor(Qt::white));
    p.setRenderHint(QPainter::Antialiasing, false);
}

void CollapsiblePanel::drawHeaderCaption(QPainter &p)
{
    QFont f = font();
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(Qt::white);
    const QFontMetrics fm(f);
    const int textHeight = fm.height();
    const int top = (m_groupHeaderHeight - textHeight) / 2;
    // The text starts at 20, clear of the chevron, which reaches x = 13 at most; a caption too
    // wide for the rest ends in an ellipsis.
    const QRect r(20, top, width() - 20, textHeight);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
               fm.elidedText(m_caption, Qt::ElideRight, r.width()));
}

void CollapsiblePanel::mousePressEvent(QMouseEvent *event)
{
    // Presses on the body's area or with other buttons go to the base class and leave the state
    // alone.
    if (event->button() == Qt::LeftButton && event->position().y() < headerHeight()) {
        setCollapsed(!m_collapsed);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

CollapsiblePanelGroup::CollapsiblePanelGroup(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("cpgContent"));
    m_stack = new QVBoxLayout(m_content);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    // The stretch must stay the last item: it takes up the spare height, so the panels sit
    // together at the top.
    m_stack->addStretch(1);
    setWidget(m_content);
}

void CollapsiblePanelGroup::addPanel(CollapsiblePanel *panel)
{
    panel->setGroupHeaderHeight(m_headerHeight);
    // Inserts just before the stretch: with two panels present count() is 3, so the new one goes
    // to index 2.
    m_stack->insertWidget(m_stack->count() - 1, panel);
    m_panels.append(panel);
}

void CollapsiblePanelGroup::setHeaderHeight(int h)
{
    m_headerHeight = h;
    for (CollapsiblePanel *p : m_panels)
        p->setGroupHeaderHeight(h);
}

} // namespace oi
