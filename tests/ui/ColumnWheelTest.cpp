// The wheel over the adjustments column scrolls it; a combo box that the
// wheel passes over keeps its choice unless it has the focus.
#include "CommandTestSupport.h"
#include "ui/main/CollapsiblePanel.h"
#include <QComboBox>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace oitest;

namespace {

// A notch as the window system delivers it: unaccepted, it goes on to the parents.
void wheelDown(QWidget *w)
{
    const QPoint pos(5, 5);
    QWheelEvent ev(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&ev);
    qApp->notify(w, &ev);
}

} // namespace

TEST(ColumnWheel, CombosTurnOnlyWithTheFocusAndOtherwiseTheColumnScrolls)
{
    OpenedWindow w(40, 30);
    TfrmMain &m = *w.main;
    m.resize(1000, 500);
    for (oi::CollapsiblePanel *p : {m.cpnApply, m.cpnLevels, m.cpnBriConExp, m.pnlColor, m.pnlTone, m.pnlContrast,
                                    m.pnlStatistics, m.pnlPixelInfo, m.pnlMetadata})
        p->setCollapsed(false);
    QApplication::processEvents();
    QScrollBar *column = m.cpgAdjustment->verticalScrollBar();
    ASSERT_GT(column->maximum(), 0);

    auto *channel = m.findChild<QComboBox *>(QStringLiteral("cmbLevelsChannel"));
    ASSERT_TRUE(channel);
    for (QComboBox *combo : {channel, m.cmbMetadata}) {
        SCOPED_TRACE(combo->objectName().toStdString());
        column->setValue(0);
        m.sbxScrollBox->setFocus();
        ASSERT_FALSE(combo->hasFocus());
        const int before = combo->currentIndex();
        wheelDown(combo);
        EXPECT_EQ(combo->currentIndex(), before);
        EXPECT_GT(column->value(), 0);

        m.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
        combo->setFocus();
        ASSERT_TRUE(combo->hasFocus());
        const int scrolled = column->value();
        wheelDown(combo);
        EXPECT_EQ(combo->currentIndex(), before + 1);
        EXPECT_EQ(column->value(), scrolled);
        combo->setCurrentIndex(before);
    }
}
