#include "ui/main/MainForm.h"
#include "ui/main/CollapsiblePanel.h"
#include "ui/main/PaintBox.h"
#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>

namespace {

QPalette darkPalette(const QColor &back, const QColor &text)
{
    QPalette pal;
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::Base, back);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, text);
    return pal;
}

QLabel *statusLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->adjustSize();
    l->move(l->x(), (27 - l->height()) / 2);
    return l;
}

} // namespace

void TfrmMain::CreateControls()
{
    resize(1342, 965);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    tbrToolbar = new QToolBar(this);
    tbrToolbar->setObjectName(QStringLiteral("tbrToolbar"));
    tbrToolbar->setMovable(false);
    tbrToolbar->setFloatable(false);
    tbrToolbar->setFixedHeight(23);
    tbrToolbar->setIconSize(QSize(16, 16));
    tbrToolbar->setAutoFillBackground(true);
    tbrToolbar->setPalette(darkPalette(QColor(0x40, 0x40, 0x40), QColor(Qt::lightGray)));
    tbrToolbar->setStyleSheet(QStringLiteral(
        "QToolBar { border: 0px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #505050, stop:1 #404040); }"));
    addToolBar(Qt::TopToolBarArea, tbrToolbar);

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->setObjectName(QStringLiteral("layMiddle"));
    outer->addLayout(middle, 1);

    // The adjustments column and its nine category panels; their contents
    // come from the adjustment panel and the information panels.
    pnlMasterAdjustments = new QWidget(central);
    pnlMasterAdjustments->setObjectName(QStringLiteral("pnlMasterAdjustments"));
    pnlMasterAdjustments->setFixedWidth(289);
    pnlMasterAdjustments->setAutoFillBackground(true);
    pnlMasterAdjustments->setPalette(darkPalette(QColor(0x30, 0x30, 0x30), QColor(Qt::lightGray)));
    auto *colLayout = new QVBoxLayout(pnlMasterAdjustments);
    colLayout->setContentsMargins(0, 0, 0, 0);
    cpgAdjustment = new oi::CollapsiblePanelGroup(pnlMasterAdjustments);
    cpgAdjustment->setObjectName(QStringLiteral("cpgAdjustment"));
    cpgAdjustment->setHeaderHeight(20);
    cpgAdjustment->setAutoFillBackground(true);
    cpgAdjustment->setPalette(darkPalette(QColor(0x30, 0x30, 0x30), QColor(Qt::lightGray)));
    cpgAdjustment->viewport()->setAutoFillBackground(true);
    cpgAdjustment->viewport()->setPalette(cpgAdjustment->palette());
    colLayout->addWidget(cpgAdjustment);

    auto panel = [this](const char *name, const QString &caption, bool collapsed) {
        auto *p = new oi::CollapsiblePanel(caption);
        p->setObjectName(QLatin1String(name));
        p->setCollapsed(collapsed);
        cpgAdjustment->addPanel(p);
        return p;
    };
    cpnApply = panel("cpnApply", QStringLiteral("Actions"), false);
    cpnLevels = panel("cpnLevels", QStringLiteral("Levels"), false);
    cpnBriConExp = panel("cpnBriConExp", QStringLiteral("Light"), false);
    pnlColor = panel("pnlColor", QStringLiteral("Color"), false);
    pnlTone = panel("pnlTone", QStringLiteral("Tone"), false);
    pnlContrast = panel("pnlContrast", QStringLiteral("Contrast"), true);
    pnlStatistics = panel("pnlStatistics", QStringLiteral("Statistics"), true);
    pnlPixelInfo = panel("pnlPixelInfo", QStringLiteral("Pixel Information"), true);
    pnlMetadata = panel("pnlMetadata", QStringLiteral("Metadata"), true);

    sbxScrollBox = new QScrollArea(central);
    sbxScrollBox->setObjectName(QStringLiteral("sbxScrollBox"));
    sbxScrollBox->setFrameShape(QFrame::NoFrame);
    sbxScrollBox->setWidgetResizable(false);
    sbxScrollBox->setAutoFillBackground(true);
    sbxScrollBox->setPalette(darkPalette(QColor(0x30, 0x30, 0x30), QColor(Qt::lightGray)));
    sbxScrollBox->viewport()->setAutoFillBackground(true);
    sbxScrollBox->viewport()->setPalette(sbxScrollBox->palette());
    sbxScrollBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pntPaintBox = new oi::PaintBox;
    pntPaintBox->setObjectName(QStringLiteral("pntPaintBox"));
    pntPaintBox->resize(0, 0);
    pntPaintBox->setEnabled(false);
    pntPaintBox->OnPaint = [this](QPainter &p, const QRect &r) { PaintDisplay(p, r); };
    sbxScrollBox->setWidget(pntPaintBox);

    middle->addWidget(pnlMasterAdjustments);
    middle->addWidget(sbxScrollBox, 1);

    pnlStatusBar = new QWidget(central);
    pnlStatusBar->setObjectName(QStringLiteral("pnlStatusBar"));
    pnlStatusBar->setFixedHeight(27);
    pnlStatusBar->setAutoFillBackground(true);
    pnlStatusBar->setPalette(darkPalette(QColor(0x40, 0x40, 0x40), QColor(0xC0, 0xC0, 0xC0)));
    lblFileName = statusLabel(QStringLiteral("lblFileName"), QStringLiteral("Welcome to Ondrel Image!"), pnlStatusBar);
    lblFileName->move(8, lblFileName->y());
    lblZoom = statusLabel(QStringLiteral("lblZoom"), QStringLiteral("Zoom: 100%"), pnlStatusBar);
    lblStatus = statusLabel(QStringLiteral("lblStatus"), QStringLiteral("Status: idle"), pnlStatusBar);
    outer->addWidget(pnlStatusBar);

    setCentralWidget(central);
}

void TfrmMain::SetAdjustmentsDock(bool right)
{
    auto *middle = centralWidget()->findChild<QHBoxLayout *>(QStringLiteral("layMiddle"));
    FAdjustmentsRight = right;
    middle->removeWidget(pnlMasterAdjustments);
    middle->insertWidget(right ? 1 : 0, pnlMasterAdjustments);
    pntPaintBox->update();
}

bool TfrmMain::AdjustmentsVisible() const
{
    return !pnlMasterAdjustments->isHidden();
}

void TfrmMain::SetAdjustmentsVisible(bool visible)
{
    pnlMasterAdjustments->setVisible(visible);
    if (QAction *a = findChild<QAction *>(QStringLiteral("acnViewAdjustmentVisible")))
        a->setChecked(visible);
    pntPaintBox->update();
}
