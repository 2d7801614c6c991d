#include "widgets/NumEdit.h"

#include "platform/Rounding.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

QLocale numberLocale()
{
    QLocale loc; // the default locale, which tests may change with setDefault
    loc.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    return loc;
}

QString decimalSeparator() { return numberLocale().decimalPoint(); }

} // namespace

TNumEdit::TNumEdit(QWidget *AOwner) : QLineEdit(AOwner)
{
    setText(QStringLiteral("0"));
    connect(this, &QLineEdit::textChanged, this, &TNumEdit::TextEdited);
}

TNumEdit::~TNumEdit() = default;

void TNumEdit::TextEdited(const QString &Text)
{
    bool ok = false;
    double v = numberLocale().toDouble(Text, &ok);
    if (ok && std::isfinite(v))
        FLastParsed = v;
}

bool TNumEdit::ParseText(double &Value) const
{
    const QString t = text();
    if (t.isEmpty()) {
        Value = 0.0;
        return true;
    }
    bool ok = false;
    double v = numberLocale().toDouble(t, &ok);
    if (ok && std::isfinite(v)) {
        Value = v;
        return true;
    }
    Value = FLastParsed;
    return false;
}

double TNumEdit::Clamp(double Value) const
{
    // Maximum first, then minimum: the minimum wins when the bounds cross.
    if (Value > FMaxValue)
        Value = FMaxValue;
    if (Value < FMinValue)
        Value = FMinValue;
    return Value;
}

double TNumEdit::FloatValue() const
{
    if (text().isEmpty())
        return 0.0;
    double v = 0.0;
    ParseText(v);
    return Clamp(v);
}

QString TNumEdit::FormatValue(double Value) const
{
    if (!std::isfinite(Value))
        return QStringLiteral("0");
    const QLocale loc = numberLocale();
    if (!FAllowDec)
        return loc.toString(static_cast<qlonglong>(oi::roundHalfEven(Value)));
    if (std::fabs(Value) >= 1e15) // no cents left to show at this size
        return loc.toString(static_cast<qlonglong>(oi::roundHalfEven(Value)));
    // The product of a double and 100 is exact in long double, so ties round
    // to even exactly as the decimal value says (0.125 gives 0.12).
    long double cents = std::nearbyintl(static_cast<long double>(Value) * 100.0L);
    long long c = static_cast<long long>(cents);
    const bool negative = c < 0;
    unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(c) : static_cast<unsigned long long>(c);
    QString s = QString::number(a / 100);
    const int frac = static_cast<int>(a % 100);
    if (frac != 0) {
        s += loc.decimalPoint();
        if (frac % 10 == 0)
            s += QString::number(frac / 10);
        else
            s += QStringLiteral("%1").arg(frac, 2, 10, QLatin1Char('0'));
    }
    if (negative)
        s.prepend(QLatin1Char('-'));
    return s;
}

void TNumEdit::setFloatValue(double Value)
{
    // Writing neither clamps nor raises OnUpdated; a non-finite value is
    // refused so the text always holds a number.
    if (!std::isfinite(Value))
        return;
    setText(FormatValue(Value));
}

int TNumEdit::IntegerValue() const
{
    // The leading whole number: optional sign, then digits.
    const QString t = text().trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    long long v = 0;
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
        if (v < 10000000000LL) // saturates well past the 32-bit range
            v = v * 10 + (t[i].unicode() - '0');
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int32_t>::max())
        v = std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        v = std::numeric_limits<int32_t>::min();
    const long long hi = oi::roundHalfEven32(FMaxValue);
    const long long lo = oi::roundHalfEven32(FMinValue);
    if (v > hi)
        v = hi;
    if (v < lo)
        v = lo;
    return static_cast<int>(v);
}

void TNumEdit::setIntegerValue(int Value)
{
    if (!FAllowDec)
        setText(QString::number(Value));
}

void TNumEdit::setMaxValue(double Value)
{
    FMaxValue = Value;
    double shown = 0.0;
    ParseText(shown);
    if (shown > FMaxValue && FMaxValue > FMinValue)
        setFloatValue(FMaxValue);
}

void TNumEdit::setMinValue(double Value)
{
    FMinValue = Value;
    double shown = 0.0;
    ParseText(shown);
    if (shown < FMinValue && FMinValue < FMaxValue)
        setFloatValue(FMinValue);
}

void TNumEdit::Commit()
{
    double v = 0.0;
    if (!ParseText(v)) {
        // Nothing to commit: show the last good value again.
        setFloatValue(Clamp(FLastParsed));
        return;
    }
    setFloatValue(Clamp(v));
    Q_EMIT OnUpdated();
}

void TNumEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Commit();
        event->accept();
        return;
    }
    const QString t = event->text();
    // Esc carries a control character but is no edit of the text: the line
    // edit passes it on, so the dialog's cancel button still takes it.
    if (t.isEmpty() || key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Escape) {
        // Navigation and editing keys carry no character.
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QChar ch = t.at(0);
    if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (ch == QLatin1Char(',') || ch == QLatin1Char('.')) {
        if (FAllowDec && !text().contains(decimalSeparator()))
            insert(decimalSeparator());
        event->accept();
        return;
    }
    if (ch == QLatin1Char('-')) {
        // The rule reads the caret as the selection's start, while Qt keeps its
        // cursor at the selection's end: over a value selected from its first
        // character the minus is typed and replaces the selection.
        const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
        if (!FAllowNeg || caret == 0) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        const double v = -FloatValue();
        setFloatValue(v);
        setCursorPosition(v > 0 ? caret - 1 : caret + 1);
        event->accept();
        return;
    }
    if (ch.unicode() < 0x20 && (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)
                                || event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept(); // every other character is swallowed
}

void TNumEdit::wheelEvent(QWheelEvent *event)
{
    FWheelDelta += event->angleDelta().y();
    int notches = FWheelDelta / 120;
    FWheelDelta -= notches * 120;
    event->accept();
    if (notches == 0)
        return;
    for (; notches != 0; notches += notches > 0 ? -1 : 1) {
        const double step = notches > 0 ? FIncrement : -FIncrement;
        setFloatValue(Clamp(FloatValue() + step));
        Q_EMIT OnUpdated();
    }
}
