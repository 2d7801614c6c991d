#pragma once
// The numeric edit box that every dialog pairs with its track bars: a float
// value within a range, committed with Enter or the mouse wheel.
//
// Reading never throws: text that does not parse (a lone "-", a lone
// separator, pasted words) reads as the last value that did parse, so the
// field always yields a valid number.
#include <QLineEdit>

class TNumEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TNumEdit(QWidget *AOwner = nullptr);
    ~TNumEdit() override;

    double FloatValue() const;
    void setFloatValue(double Value);
    int IntegerValue() const;
    void setIntegerValue(int Value);

    bool AllowDec() const { return FAllowDec; }
    void setAllowDec(bool Value) { FAllowDec = Value; }
    bool AllowNeg() const { return FAllowNeg; }
    void setAllowNeg(bool Value) { FAllowNeg = Value; }
    double MinValue() const { return FMinValue; }
    void setMinValue(double Value);
    double MaxValue() const { return FMaxValue; }
    void setMaxValue(double Value);
    double Increment() const { return FIncrement; }
    void setIncrement(double Value) { FIncrement = Value; }

    // The text a value is shown as: at most two decimals (halves to even) with
    // the locale's separator, or a whole number without AllowDec.
    QString FormatValue(double Value) const;

Q_SIGNALS:
    // The user committed a value (Enter or a wheel notch).
    void OnUpdated();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // The number in the text without clamping; false when it does not parse
    // (then Value holds the last one that did). Empty text gives 0.
    bool ParseText(double &Value) const;
    double Clamp(double Value) const;
    void Commit();
    void TextEdited(const QString &Text);

    bool FAllowDec = true;
    bool FAllowNeg = true;
    double FMinValue = 0.0;
    double FMaxValue = 0.0;
    double FIncrement = 1.0;
    double FLastParsed = 0.0;
    int FWheelDelta = 0;
};
