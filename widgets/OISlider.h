/*
 * Holds a value, its range and its colours, and draws itself from them. The inline setters only
 * store: they neither clamp the value nor repaint. So set the range and the log mode first and
 * call setFloatValue last, which clamps to the range, recomputes the log value and repaints.
 * During a drag OnChange follows each step, and OnUpdated comes once the button is released.
 */
#pragma once
// A flat, self-painted horizontal slider with a caption and a read-out,
// linear or logarithmic (the adjustment panel's sliders).
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class TOISlider : public QWidget
{
    Q_OBJECT
public:
    explicit TOISlider(QWidget *AOwner = nullptr);
    ~TOISlider() override;

    float FloatValue() const { return FValue; }
    void setFloatValue(float Value);
    // Maintained by value changes in log mode; setLog alone does not compute it.
    float LogValue() const { return FLogValue; }

    float Min() const { return FMin; }
    void setMin(float Value) { FMin = Value; }
    float Max() const { return FMax; }
    void setMax(float Value) { FMax = Value; }
    bool Log() const { return FLog; }
    void setLog(bool Value) { FLog = Value; }
    QString Caption() const { return FCaption; }
    void setCaption(const QString &Value) { FCaption = Value; }
    bool ShowScale() const { return FShowScale; }
    void setShowScale(bool Value) { FShowScale = Value; }
    bool DrawGradient() const { return FDrawGradient; }
    void setDrawGradient(bool Value) { FDrawGradient = Value; }
    QColor GradientStart() const { return FGradientStart; }
    void setGradientStart(const QColor &Value) { FGradientStart = Value; }
    QColor GradientEnd() const { return FGradientEnd; }
    void setGradientEnd(const QColor &Value) { FGradientEnd = Value; }
    QColor MarkerColor() const { return FMarkerColor; }
    void setMarkerColor(const QColor &Value) { FMarkerColor = Value; }
    QColor ActiveBarColor() const { return FActiveBarColor; }
    void setActiveBarColor(const QColor &Value) { FActiveBarColor = Value; }
    QColor InactiveBarColor() const { return FInactiveBarColor; }
    void setInactiveBarColor(const QColor &Value) { FInactiveBarColor = Value; }

    // True while the slider counts as hovered, which is not the keyboard focus: the hover can end
    // while the widget keeps that focus.
    bool Hovered() const { return FHasFocus; }
    bool Dragging() const { return FDragging; }

    // The picture the control shows, at its current size and state.
    QImage RenderPicture() const;

Q_SIGNALS:
    // Also follows setFloatValue called from code, unless the slider is disabled.
    void OnChange();
    void OnUpdated(); // a drag ended

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Watches the top-level window for a modal dialog taking the input.
    void WatchWindow();
    void EndHover();
    // pressFormula selects the mapping used for a press, false the one for a drag; the two agree
    // when FMin is zero or below.
    float ValueAt(int x, bool pressFormula) const;
    void UpdateLogValue();
    void Changed();

    float FValue = 0.0f;
    float FLogValue = 0.0f;
    float FMin = 0.0f;
    float FMax = 1.0f;
    bool FLog = false;
    QString FCaption;
    bool FHasFocus = false;
    bool FDragging = false;
    bool FReset = false;
    bool FShowScale = false;
    bool FDrawGradient = false;
    QColor FGradientStart;
    QColor FGradientEnd;
    QColor FBackColor{90, 90, 90};
    QColor FMarkerColor{90, 110, 255};
    QColor FFontColor{180, 180, 180};
    QColor FActiveBarColor{120, 150, 255};
    QColor FInactiveBarColor{100, 100, 100};
    // Wheel travel short of a full notch, carried to the next event with its sign.
    int FWheelDelta = 0;
    // A modal dialog holds the input of the slider's window: no hover until
    // it lets go.
    bool FBlocked = false;
    // Not owned. It turns null when the window is destroyed, so WatchWindow never takes its filter
    // off a dead one.
    QPointer<QWidget> FWatchedWindow;
};
