/*
 * Keeps a caption, a checked state and two colours and shows them as a picture drawn without the
 * platform style. Owners set the properties and listen to OnClick, which follows a change of the
 * checked state, whether the mouse or a call to setChecked made it.
 */
#pragma once
// A flat, self-painted check box: the "On" switch of each adjustment group.
#include <QColor>
#include <QString>
#include <QWidget>

class TOICheckBox : public QWidget
{
    Q_OBJECT
public:
    explicit TOICheckBox(QWidget *AOwner = nullptr);
    ~TOICheckBox() override;

    QString Caption() const { return FCaption; }
    void setCaption(const QString &Value);
    bool Checked() const { return FChecked; }
    void setChecked(bool Value);
    QColor CheckColor() const { return FCheckColor; }
    void setCheckColor(const QColor &Value);
    // The fill colour; the palette's window colour until set.
    QColor Color() const;
    void setColor(const QColor &Value);

    // Builds the picture from the current state without changing it; paintEvent shows the same
    // image.
    QImage RenderPicture() const;

Q_SIGNALS:
    void OnClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString FCaption;
    bool FChecked = false;
    QColor FCheckColor{112, 112, 112};
    // Invalid until set, which makes Color() follow the palette.
    QColor FColor;
};
