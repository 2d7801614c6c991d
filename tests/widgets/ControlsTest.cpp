// The custom controls driven through Qt Test: keys, mouse and wheel as the
// user gives them, plus a few pixel checks of the painted pictures.
#include "widgets/HistogramLevelsControl.h"
#include "widgets/NumEdit.h"
#include "widgets/OICheckBox.h"
#include "widgets/OISlider.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QWheelEvent>
#include <cmath>

namespace {

// Returns whether the widget took the notch. A spontaneous event travels on
// to the parent when the widget leaves it, as one from the mouse does.
bool sendWheel(QWidget *w, int delta, QPoint pos = QPoint(5, 5), bool spontaneous = false)
{
    QWheelEvent ev(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    if (spontaneous) {
        // sendEvent would clear the mark; notify delivers as the window system does.
        QSpontaneKeyEvent::setSpontaneous(&ev);
        qApp->notify(w, &ev);
    } else {
        QApplication::sendEvent(w, &ev);
    }
    return ev.isAccepted();
}

struct LocaleGuard
{
    explicit LocaleGuard(const QLocale &l) : old(QLocale()) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(old); }
    QLocale old;
};

} // namespace

// ---------------------------------------------------------------- TNumEdit

TEST(NumEdit, ReadingClampsToTheRangeButEmptyReadsZero)
{
    LocaleGuard lg(QLocale::c());
    TNumEdit e;
    e.setMinValue(0.1);
    e.setMaxValue(25);
    struct { const char *text; double value; } cases[] = {
        {"30", 25.0}, {"", 0.0}, {"0", 0.1}, {"12.5", 12.5}, {"-4", 0.1},
    };
    for (auto &c : cases) {
        e.setText(QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(e.FloatValue(), c.value) << c.text;
    }
    TNumEdit d; // both bounds 0: reads 0 whatever it shows
    d.setText("7");
    EXPECT_EQ(d.FloatValue(), 0.0);
}

TEST(NumEdit, WritingFormatsWithAtMostTwoDecimalsHalvesToEven)
{
    LocaleGuard lg(QLocale::c());
    TNumEdit e;
    struct { double v; const char *text; } cases[] = {
        {0.125, "0.12"}, {0.375, "0.38"}, {2.0, "2"}, {1.5, "1.5"}, {-3.25, "-3.25"},
        {1234567.891, "1234567.89"}, {0.004, "0"}, {1.005, "1"}, {0.1, "0.1"},
    };
    for (auto &c : cases) {
        e.setFloatValue(c.v);
        EXPECT_EQ(e.text(), QString::fromLatin1(c.text)) << c.v;
    }
    e.setAllowDec(false);
    e.setFloatValue(2.5);
    EXPECT_EQ(e.text(), "2");
    e.setFloatValue(3.5);
    EXPECT_EQ(e.text(), "4");
    e.setIntegerValue(17);
    EXPECT_EQ(e.text(), "17");
    e.setAllowDec(true);
    e.setIntegerValue(3); // ignored with decimals allowed
    EXPECT_EQ(e.text(), "17");
}

TEST(NumEdit, IntegerValueTakesTheLeadingWholeNumberAndSaturates)
{
    LocaleGuard lg(QLocale::c());
    TNumEdit e;
    e.setMinValue(-1e12);
    e.setMaxValue(1e12);
    struct { const char *text; int value; } cases[] = {
        {"12.7", 12}, {"-3x", -3}, {"", 0}, {"abc", 0}, {"99999999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
    };
    for (auto &c : cases) {
        e.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(e.IntegerValue(), c.value) << c.text;
    }
    e.setMinValue(0.4);
    e.setMaxValue(9.6); // rounds to 10
    e.setText("50");
    EXPECT_EQ(e.IntegerValue(), 10);
}

TEST(NumEdit, LoweringMaxRewritesTheTextUnlessTheBoundsMeet)
{
    LocaleGuard lg(QLocale::c());
    TNumEdit e;
    e.setMaxValue(100);
    e.setText("80");
    e.setMaxValue(50);
    EXPECT_EQ(e.text(), "50");
    e.setMaxValue(0); // equal to the minimum: left alone
    EXPECT_EQ(e.text(), "50");
    e.setMaxValue(100);
    e.setMinValue(60);
    EXPECT_EQ(e.text(), "60");
}

TEST(NumEdit, SeparatorKeysFollowTheLocale)
{
    {
        LocaleGuard lg(QLocale(QLocale::English, QLocale::UnitedStates));
        TNumEdit e;
        e.setText("1");
        e.setCursorPosition(1);
        QTest::keyClick(&e, ',');
        EXPECT_EQ(e.text(), "1.");
        QTest::keyClick(&e, '5');
        QTest::keyClick(&e, '.'); // a second separator is refused
        QTest::keyClick(&e, ',');
        EXPECT_EQ(e.text(), "1.5");
    }
    {
        LocaleGuard lg(QLocale(QLocale::German, QLocale::Germany));
        TNumEdit e;
        e.setMaxValue(10);
        e.setText("2");
        e.setCursorPosition(1);
        QTest::keyClick(&e, '.');
        QTest::keyClick(&e, '7');
        EXPECT_EQ(e.text(), "2,7");
        EXPECT_DOUBLE_EQ(e.FloatValue(), 2.7);
        e.setFloatValue(0.125);
        EXPECT_EQ(e.text(), "0,12");
    }
    {
        LocaleGuard lg(QLocale::c());
        TNumEdit e;
        e.setAllowDec(false);
        e.setText("3");
        e.setCursorPosition(1);
        QTest::keyClick(&e, '.');
        QTest::keyClick(&e, 'a');
        QTest::keyClick(&e, '4');
        EXPECT_EQ(e.text(), "34");
        QTest::keyClick(&e, Qt::Key_Backspace);
        EXPECT_EQ(e.text(), "3");
    }
}

TEST(NumEdit, MinusNegatesAndMovesTheCaret)
{
    LocaleGuard lg(QLocale::c());
    TNumEdit e;
    e.setMinValue(-100);
    e.setMaxValue(100);
    e.setText("12");
    e.setCursorPosition(1);
    QTest::keyClick(&e, '-');
    EXPECT_EQ(e.text(), "-12");
    EXPECT_EQ(e.cursorPosition(), 2);
    QTest::keyClick(&e, '-');
    EXPECT_EQ(e.text(), "12");
    EXPECT_EQ(e.cursorPosition(), 1);
    // At the start the minus is typed.
    e.setText("5");
    e.setCursorPosition(0);
    QTest::keyClick(&e, '-');
    EXPECT_EQ(e.text(), "-5");
}

// Minus over every kind of selection and caret of "358": a selection counts
// from its start, so a minus over a value selected from its first character
// is typed and replaces the selection; elsewhere the value is negated. The
// caret at 0 with the middle selected, and after the first character with
// all of it selected, cannot occur.
TEST(NumEdit, MinusOverASelectionCountsFromItsStart)
{
    struct Case
    {
        const char *what;
        int anchor, cursor;                    // anchor == cursor: no selection
        const char *afterMinus7, *afterMinus; // text after Enter
        double valueMinus7, valueMinus;       // the committed value
    };
    const Case cases[] = {
        {"no selection, caret at 0", 0, 0, "-7358", "-358", -7358, -358},
        {"no selection, caret after the first", 1, 1, "-3758", "-358", -3758, -358},
        {"no selection, caret at the end", 3, 3, "-3587", "-358", -3587, -358},
        {"all selected, caret at 0", 3, 0, "-7", "358", -7, 358}, // a lone minus commits nothing
        {"all selected, caret at the end", 0, 3, "-7", "358", -7, 358},
        {"first two selected, caret at 0", 2, 0, "-78", "-8", -78, -8},
        {"first selected, caret after it", 0, 1, "-758", "-58", -758, -58},
        {"middle selected, caret after the first", 2, 1, "-3758", "-358", -3758, -358},
        {"last two selected, caret at the end", 1, 3, "-3758", "-358", -3758, -358},
    };
    LocaleGuard lg(QLocale::c());
    for (const Case &c : cases) {
        for (const bool withSeven : {true, false}) {
            TNumEdit e;
            e.setMinValue(-10000);
            e.setMaxValue(10000);
            e.setText("358");
            ASSERT_EQ(e.FloatValue(), 358.0); // the form has read it
            e.setSelection(c.anchor, c.cursor - c.anchor);
            ASSERT_EQ(e.cursorPosition(), c.cursor) << c.what;
            QSignalSpy spy(&e, &TNumEdit::OnUpdated);
            QTest::keyClicks(&e, withSeven ? "-7" : "-");
            QTest::keyClick(&e, Qt::Key_Return);
            EXPECT_EQ(e.text(), withSeven ? c.afterMinus7 : c.afterMinus) << c.what << (withSeven ? " -7" : " -");
            EXPECT_EQ(e.FloatValue(), withSeven ? c.valueMinus7 : c.valueMinus)
                << c.what << (withSeven ? " -7" : " -");
        }
    }
}

TEST(NumEdit, EnterCommitsAndWheelStepsWithinTheRange)
{
    LocaleGuard lg(QLocale::c());
    TNumEdit e;
    e.setMinValue(0);
    e.setMaxValue(10);
    e.setIncrement(0.5);
    QSignalSpy spy(&e, &TNumEdit::OnUpdated);
    e.setText("30");
    QTest::keyClick(&e, Qt::Key_Return);
    EXPECT_EQ(e.text(), "10");
    EXPECT_EQ(spy.count(), 1);
    sendWheel(&e, 120); // at the maximum: stays, still raises OnUpdated
    EXPECT_EQ(e.text(), "10");
    EXPECT_EQ(spy.count(), 2);
    sendWheel(&e, -120);
    EXPECT_EQ(e.text(), "9.5");
    EXPECT_EQ(spy.count(), 3);
    e.setFloatValue(4); // writing raises nothing
    EXPECT_EQ(spy.count(), 3);
}

TEST(NumEdit, UnparsableTextReadsTheLastGoodValueAndEnterRestoresIt)
{
    LocaleGuard lg(QLocale::c());
    TNumEdit e;
    e.setMinValue(-10);
    e.setMaxValue(10);
    QSignalSpy spy(&e, &TNumEdit::OnUpdated);
    e.setText("-");
    EXPECT_EQ(e.FloatValue(), 0.0); // nothing parsed yet
    e.setText("7.25");
    for (const char *bad : {"-", ".", "hello world", "1.2.3", "inf", "nan"}) {
        e.setText(QString::fromLatin1(bad));
        EXPECT_DOUBLE_EQ(e.FloatValue(), 7.25) << bad;
    }
    e.setText("-");
    EXPECT_NO_THROW(QTest::keyClick(&e, Qt::Key_Return));
    EXPECT_EQ(e.text(), "7.25");
    EXPECT_EQ(spy.count(), 0);
    e.setText("99");
    e.setText("x");
    EXPECT_DOUBLE_EQ(e.FloatValue(), 10.0); // the last good value, clamped
}

TEST(NumEdit, EscapeReachesTheDialog)
{
    // Esc is not the edit's key: typing a value and pressing Esc cancels the
    // dialog the edit sits in, as from any other control.
    QDialog dlg;
    auto *e = new TNumEdit(&dlg);
    e->setMinValue(0);
    e->setMaxValue(100);
    dlg.show();
    e->setFocus();
    e->clear();
    QTest::keyClicks(e, "42");
    QTest::keyClick(e, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(e->text(), "42"); // the typed text is left as it was
}

// --------------------------------------------------------------- TOISlider

TEST(OISlider, PressesMapToTheRange)
{
    TOISlider s;
    s.resize(255, 16);
    s.setMin(-1);
    s.setMax(1);
    struct { int x; double v; } cases[] = {{0, -1.0}, {254, 1.0}, {127, -1.0 + 2.0 * 127 / 255}};
    for (auto &c : cases) {
        QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 8));
        EXPECT_NEAR(s.FloatValue(), c.v, 1e-6) << c.x;
        EXPECT_EQ(s.LogValue(), 0.0f);
        QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 8));
    }
}

TEST(OISlider, GammaSliderEndAndDoubleClick)
{
    TOISlider s;
    s.resize(255, 16);
    s.setMin(1);
    s.setMax(2000);
    s.setLog(true);
    QSignalSpy change(&s, &TOISlider::OnChange);
    QSignalSpy updated(&s, &TOISlider::OnUpdated);
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, QPoint(254, 8));
    QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, QPoint(254, 8));
    EXPECT_EQ(s.FloatValue(), 2000.0f);
    EXPECT_NEAR(s.LogValue(), 10.0f, 1e-5);
    EXPECT_EQ(updated.count(), 1);
    QTest::mouseDClick(&s, Qt::LeftButton, Qt::NoModifier, QPoint(30, 8));
    EXPECT_EQ(s.FloatValue(), 1000.0f);
    EXPECT_NEAR(s.LogValue(), 1.0f, 1e-6);
    // A later single press is not swallowed.
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, QPoint(0, 8));
    EXPECT_EQ(s.FloatValue(), 1.0f);
    QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, QPoint(0, 8));
    EXPECT_GE(change.count(), 3);
}

TEST(OISlider, DragFollowsTheMouseAndClampsOutside)
{
    TOISlider s;
    s.resize(200, 16);
    s.setMin(-1);
    s.setMax(1);
    QTest::mousePress(&s, Qt::LeftButton, Qt::NoModifier, QPoint(100, 8));
    QTest::mouseMove(&s, QPoint(150, 8));
    EXPECT_NEAR(s.FloatValue(), 2.0 * 150 / 200 - 1, 1e-6);
    EXPECT_TRUE(s.Dragging());
    QTest::mouseRelease(&s, Qt::LeftButton, Qt::NoModifier, QPoint(150, 8));
    EXPECT_FALSE(s.Dragging());
}

TEST(OISlider, DisabledWriteRaisesNoChange)
{
    TOISlider s;
    s.setMin(-1);
    s.setMax(1);
    QSignalSpy spy(&s, &TOISlider::OnChange);
    s.setFloatValue(0.5f);
    EXPECT_EQ(spy.count(), 1);
    s.setEnabled(false);
    s.setFloatValue(-0.25f);
    EXPECT_EQ(s.FloatValue(), -0.25f);
    EXPECT_EQ(spy.count(), 1);
    s.setFloatValue(7.0f); // clamped
    EXPECT_EQ(s.FloatValue(), 1.0f);
}

TEST(OISlider, WheelOnlyWhileHovered)
{
    // The parent counts the wheel events that reach it.
    struct Parent : QWidget
    {
        int wheels = 0;
        void wheelEvent(QWheelEvent *e) override
        {
            ++wheels;
            e->accept();
        }
    } parent;
    parent.resize(300, 40);
    auto *s = new TOISlider(&parent);
    s->resize(200, 16);
    s->setMin(-1);
    s->setMax(1);
    parent.show();
    QSignalSpy spy(s, &TOISlider::OnChange);
    // Not hovered: the notch goes on to the parent.
    sendWheel(s, 120, QPoint(5, 5), true);
    EXPECT_EQ(s->FloatValue(), 0.0f);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(parent.wheels, 1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(s, &enter);
    ASSERT_TRUE(s->Hovered());
    EXPECT_TRUE(sendWheel(s, 120, QPoint(5, 5), true));
    EXPECT_NEAR(s->FloatValue(), 1.0 / 200, 1e-7);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(parent.wheels, 1);
}

// A menu item lying over a slider opens a modal dialog: the slider heard the
// pointer arrive but never hears it leave. The dialog taking the input ends
// the hover, no hover starts while it holds the input, and afterwards the
// slider is painted as one the pointer is not over.
TEST(OISlider, HoverEndsWhenAModalDialogTakesTheInput)
{
    QWidget top;
    top.resize(300, 40);
    auto *s = new TOISlider(&top);
    s->setGeometry(10, 10, 200, 16);
    s->setMax(1);
    s->setFloatValue(0.5f);
    s->setCaption(QStringLiteral("Brightness"));
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    TOISlider idle;
    idle.resize(200, 16);
    idle.setMax(1);
    idle.setFloatValue(0.5f);
    idle.setCaption(QStringLiteral("Brightness"));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(s, &enter);
    ASSERT_TRUE(s->Hovered());
    ASSERT_NE(s->RenderPicture(), idle.RenderPicture());

    QDialog dlg(&top);
    bool hoveredUnderDialog = true;
    bool hoveredAfterEnterUnderDialog = true;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            hoveredUnderDialog = s->Hovered();
            QApplication::sendEvent(s, &enter);
            hoveredAfterEnterUnderDialog = s->Hovered();
            dlg.reject();
        },
        Qt::QueuedConnection);
    dlg.exec();
    EXPECT_FALSE(hoveredUnderDialog);
    EXPECT_FALSE(hoveredAfterEnterUnderDialog);
    EXPECT_FALSE(s->Hovered());
    EXPECT_EQ(s->RenderPicture(), idle.RenderPicture());

    // With the dialog gone the pointer lights the slider again, and leaving
    // ends the hover.
    QApplication::sendEvent(s, &enter);
    EXPECT_TRUE(s->Hovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(s, &leave);
    EXPECT_FALSE(s->Hovered());
    EXPECT_EQ(s->RenderPicture(), idle.RenderPicture());
}

TEST(OISlider, PaintsBarMarkerAndGradient)
{
    TOISlider s;
    s.resize(100, 16);
    s.setMin(0);
    s.setMax(1);
    s.setFloatValue(0.5f);
    s.setDrawGradient(true);
    s.setGradientStart(QColor(0, 128, 0));
    s.setGradientEnd(QColor(255, 81, 119));
    QImage img = s.RenderPicture();
    // Not hovered: inactive bar up to x 49, grey marker at 49..50, back after.
    EXPECT_EQ(img.pixelColor(10, 5), QColor(100, 100, 100));
    EXPECT_EQ(img.pixelColor(49, 5), QColor(128, 128, 128));
    EXPECT_EQ(img.pixelColor(50, 5), QColor(128, 128, 128));
    EXPECT_EQ(img.pixelColor(60, 5), QColor(90, 90, 90));
    // The strip runs along the two bottom rows from start to end colour
    // (the bar covers it on the left).
    EXPECT_NEAR(img.pixelColor(60, 15).red(), 0.6 * 255, 5);
    EXPECT_NEAR(img.pixelColor(60, 14).green(), 128 + 0.6 * (81 - 128), 5);
    EXPECT_NEAR(img.pixelColor(99, 14).red(), 255, 4);
    EXPECT_EQ(img.pixelColor(99, 13), QColor(90, 90, 90));
    // A symmetric range: the bar runs left of the zero position.
    s.setMin(-1);
    s.setFloatValue(-0.5f);
    img = s.RenderPicture();
    // z = 100 - Round(0.5 * 99) - 1 = 49; x1 = 49 - 25 = 24.
    EXPECT_EQ(img.pixelColor(30, 5), QColor(100, 100, 100));
    EXPECT_EQ(img.pixelColor(70, 5), QColor(90, 90, 90));
    // A degenerate range draws no bar and does not crash.
    s.setMin(0);
    s.setMax(0);
    img = s.RenderPicture();
    EXPECT_EQ(img.pixelColor(10, 5), QColor(90, 90, 90));
}

// -------------------------------------------------------------- TOICheckBox

TEST(OICheckBox, HeightStaysEighteenAndReleaseToggles)
{
    TOICheckBox c;
    EXPECT_EQ(c.height(), 18);
    c.resize(120, 40);
    EXPECT_EQ(c.height(), 18);
    QSignalSpy spy(&c, &TOICheckBox::OnClick);
    QTest::mouseClick(&c, Qt::LeftButton, Qt::NoModifier, QPoint(5, 9));
    EXPECT_TRUE(c.Checked());
    EXPECT_EQ(spy.count(), 1);
    c.setChecked(true); // no change, no event
    EXPECT_EQ(spy.count(), 1);
    c.setEnabled(false);
    c.setChecked(false);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(c.Checked());
}

TEST(OICheckBox, PaintsTheBoxAndCross)
{
    TOICheckBox c;
    c.resize(80, 18);
    c.setColor(QColor(48, 48, 48));
    c.setCheckColor(QColor(112, 112, 112));
    QImage off = c.RenderPicture();
    EXPECT_EQ(off.pixelColor(0, 3), QColor(112, 112, 112)); // outline
    EXPECT_EQ(off.pixelColor(6, 9), QColor(48, 48, 48));    // hollow inside
    c.setChecked(true);
    QImage on = c.RenderPicture();
    EXPECT_EQ(on.pixelColor(1, 14), QColor(112, 112, 112)); // filled
    // The silver cross passes through the box's centre.
    EXPECT_EQ(on.pixelColor(5, 8), QColor(192, 192, 192));
    EXPECT_EQ(on.pixelColor(20, 1), QColor(48, 48, 48));
}

// --------------------------------------------------------- THistogramLevels

namespace {

void drag(QWidget *w, int fromX, int toX)
{
    const int y = w->height() - 5;
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(fromX, y));
    QTest::mouseMove(w, QPoint(toX, y));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(toX, y));
}

} // namespace

TEST(HistogramLevels, StartsAtTheDesignedPlaces)
{
    THistogramLevels h;
    EXPECT_EQ(h.width(), 267);
    EXPECT_EQ(h.height(), 127);
    EXPECT_EQ(h.PtrWidth(), 11);
    EXPECT_EQ(h.BlackX(), 0);
    EXPECT_EQ(h.MidX(), 128);
    EXPECT_EQ(h.WhiteX(), 256);
    EXPECT_EQ(h.MidLevel(), 0.5f);
}

TEST(HistogramLevels, BlackAndWhiteDragsCarryTheMidPointer)
{
    THistogramLevels h;
    h.setMidLevel(0.25f); // mid at 64 of the 256 track
    QSignalSpy spy(&h, &THistogramLevels::OnChange);
    const float rel = h.MidLevel();
    drag(&h, h.BlackX() + 5, 40 + 5); // black to 40
    EXPECT_EQ(h.BlackX(), 40);
    EXPECT_NEAR(h.MidLevel(), rel, 0.01);
    EXPECT_NEAR(h.BlackLevel(), 40.0 / 256, 1e-6);
    drag(&h, h.WhiteX() + 5, 200 + 5);
    EXPECT_EQ(h.WhiteX(), 200);
    EXPECT_NEAR(h.MidLevel(), rel, 0.01);
    EXPECT_EQ(spy.count(), 2);
}

TEST(HistogramLevels, MidDragStopsTwelvePixelsFromANeighbour)
{
    THistogramLevels h;
    drag(&h, h.MidX() + 5, 2);
    EXPECT_EQ(h.MidX(), h.BlackX() + 12);
    drag(&h, h.MidX() + 5, 266);
    EXPECT_EQ(h.MidX(), h.WhiteX() - 12);
    EXPECT_GT(h.MidLevel(), 0.0f);
    EXPECT_LT(h.MidLevel(), 1.0f);
}

TEST(HistogramLevels, WhiteWrittenBelowTheMidSitsJustRightOfIt)
{
    THistogramLevels h;
    const int mid = h.MidX(); // 128, relative place 0.5
    h.setWhiteLevel(0.25f);
    EXPECT_EQ(h.WhiteX(), mid + 1);
    EXPECT_EQ(h.MidX(), (0 + mid + 1) / 2 + ((mid + 1) % 2 ? 0 : 0)); // Round(0.5 * 129) = 64
    EXPECT_NEAR(h.WhiteLevel(), (mid + 1) / 256.0, 1e-6);
    h.setBlackLevel(1.5f); // outside 0..1: ignored
    EXPECT_EQ(h.BlackX(), 0);
}

TEST(HistogramLevels, ClosePointersKeepMidInsideZeroOne)
{
    THistogramLevels h;
    drag(&h, h.MidX() + 5, 0);   // mid stops at 12
    drag(&h, h.WhiteX() + 5, 0); // white stops just right of it
    ASSERT_EQ(h.WhiteX(), 13);   // far closer than 2 * 11 + 2 to black
    // Drag the mid pointer both ways: the rule pushes it past a neighbour,
    // the clamp brings it back between them.
    for (int target : {0, 266, h.BlackX() + 1, h.WhiteX() - 1}) {
        drag(&h, h.MidX() + 5, target);
        EXPECT_GT(h.MidX(), h.BlackX());
        EXPECT_LT(h.MidX(), h.WhiteX());
        EXPECT_GT(h.MidLevel(), 0.0f) << target;
        EXPECT_LT(h.MidLevel(), 1.0f) << target;
    }
}

TEST(HistogramLevels, ResetWhileDisabledRaisesNothing)
{
    THistogramLevels h;
    h.setBlackLevel(0.2f);
    h.setWhiteLevel(0.8f);
    QSignalSpy spy(&h, &THistogramLevels::OnChange);
    h.setEnabled(false);
    h.ResetLevels();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(h.BlackX(), 0);
    EXPECT_EQ(h.WhiteX(), 256);
    EXPECT_EQ(h.MidLevel(), 0.5f);
    h.setEnabled(true);
    h.ResetLevels();
    EXPECT_EQ(spy.count(), 1);
}

TEST(HistogramLevels, PaintsChartPointersAndLevelLines)
{
    THistogramLevels h;
    h.setBackgrounColor(QColor(64, 64, 64));
    h.setShowLevelLines(true);
    auto chart = oi::Bitmap24::create(256, 110);
    chart->fill(10, 200, 30);
    h.setChartBMP(chart);
    QImage img = h.RenderPicture();
    EXPECT_EQ(img.pixelColor(100, 50), QColor(10, 200, 30)); // chart at x 5
    EXPECT_EQ(img.pixelColor(4, 50), QColor(64, 64, 64));
    EXPECT_EQ(img.pixelColor(5 + 128, 50), QColor(80, 80, 80)); // mid level line
    EXPECT_EQ(img.pixelColor(100, 120), QColor(64, 64, 64));
    // The black pointer's dot sits inside its picture at the bottom.
    EXPECT_EQ(img.pixelColor(5, 127 - 16 + 9), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(256 + 5, 127 - 16 + 9), QColor(255, 255, 255));
    h.setEnabled(false); // disabled: no chart
    img = h.RenderPicture();
    EXPECT_EQ(img.pixelColor(100, 50), QColor(64, 64, 64));
}
