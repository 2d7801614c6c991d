#pragma once
// The adjustments column's category panels: a caption header that collapses
// and expands the body below it, stacked in a scrolling group.
#include <QScrollArea>
#include <QWidget>

class QVBoxLayout;

namespace oi {

class CollapsiblePanel : public QWidget
{
    Q_OBJECT
public:
    explicit CollapsiblePanel(const QString &caption, QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);

    // Where the panel's controls go; it has no layout until its owner sets one.
    QWidget *body() const { return m_body; }

    // The group's header height; the panel's own header is 6 pixels taller.
    int groupHeaderHeight() const { return m_groupHeaderHeight; }
    void setGroupHeaderHeight(int h);
    int headerHeight() const { return m_groupHeaderHeight + 6; }

Q_SIGNALS:
    void collapsedChanged(bool collapsed);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    virtual void drawHeaderBackground(QPainter &p);
    virtual void drawHeaderCaption(QPainter &p);

private:
    void updateGeometryForState();

    QString m_caption;
    bool m_collapsed = false;
    int m_groupHeaderHeight = 20;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_layout = nullptr;
};

// A vertical stack of panels that scrolls when the expanded panels do not fit.
class CollapsiblePanelGroup : public QScrollArea
{
    Q_OBJECT
public:
    explicit CollapsiblePanelGroup(QWidget *parent = nullptr);

    void addPanel(CollapsiblePanel *panel);
    QList<CollapsiblePanel *> panels() const { return m_panels; }

    int headerHeight() const { return m_headerHeight; }
    void setHeaderHeight(int h);

private:
    QWidget *m_content = nullptr;
    QVBoxLayout *m_stack = nullptr;
    QList<CollapsiblePanel *> m_panels;
    int m_headerHeight = 20;
};

} // namespace oi
