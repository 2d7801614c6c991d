#pragma once
// The levels histogram: the chart picture with three draggable pointers for
// the black, mid and white levels.
#include "platform/Bitmap24.h"

#include <QColor>
#include <QImage>
#include <QWidget>

class THistogramLevels : public QWidget
{
    Q_OBJECT
public:
    explicit THistogramLevels(QWidget *AOwner = nullptr);
    ~THistogramLevels() override;

    float BlackLevel() const { return FBlackLevel; }
    void setBlackLevel(float Value);
    float MidLevel() const { return FMidLevel; }
    void setMidLevel(float Value);
    float WhiteLevel() const { return FWhiteLevel; }
    void setWhiteLevel(float Value);
    // Places black and white together (fractions 0 to 1; a pair outside that
    // range is ignored), the mid pointer at its place relative to them. Unlike
    // two single writes, neither pointer is stopped by where the mid pointer
    // stood before. Raises no OnChange.
    void SetLevels(float Black, float White);

    QColor BackgrounColor() const { return FBackgroundColor; }
    void setBackgrounColor(const QColor &Value);
    bool ShowLevelLines() const { return FShowLevelLines; }
    void setShowLevelLines(bool Value);

    // The chart is copied; the caller keeps its bitmap.
    const QImage &ChartBMP() const { return FChartBMP; }
    void setChartBMP(const oi::Bitmap24 &Chart);
    void setChartBMP(const oi::Bitmap24Ptr &Chart);

    void ResetLevels();

    int BlackX() const { return FBlackX; }
    int MidX() const { return FMidX; }
    int WhiteX() const { return FWhiteX; }
    int PtrWidth() const { return FPtrWidth; }

    QImage RenderPicture() const;

Q_SIGNALS:
    void OnChange();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int TrackLength() const { return width() - FPtrWidth; }
    void RecomputeLevels();
    void TakeRelativeMid();
    void MidFollows();
    void ClampMidBetween();
    void Changed();

    float FBlackLevel = 0.0f;
    float FMidLevel = 0.5f;
    float FWhiteLevel = 1.0f;
    QColor FBackgroundColor{0, 0, 0};
    bool FShowLevelLines = false;
    int FBlackX = 0;
    int FMidX = 0;
    int FWhiteX = 0;
    QImage FBPointer;
    QImage FMPointer;
    QImage FWPointer;
    int FPtrWidth = 11;
    bool FBDragging = false;
    bool FMDragging = false;
    bool FWDragging = false;
    int FOffset = 0;
    float FDSP = 0.5f;
    QImage FChartBMP;
};
