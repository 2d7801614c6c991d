#pragma once
// "RGB Combine": one colour image from a red, a green and a blue frame, each
// read from its own file, scaled by a relative intensity and moved by whole
// pixels. A zoomable preview shows the combination; a press on it sets the
// square alignment area, and "Auto Align Images" measures the green and blue
// offsets against the red frame (FindAlignmentOffset). OK builds the
// combination apart and swaps it into the main window's image; a failure
// shows an error box and leaves the main image and the dialog as they were.
//
// Everything runs on the GUI thread. The alignment lets events through
// after each correlation; meanwhile the buttons, open buttons and settings
// are disabled and a close only asks it to stop (see TBusyGuard).
#include "tools/filters/CombineDialog.h"
#include "tools/filters/Combination.h"

#include <QImage>
#include <functional>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class TFImage;
class TNumEdit;

class TfrmRGBCombine : public TCombineDialog
{
    Q_OBJECT
public:
    explicit TfrmRGBCombine(QWidget *AOwner = nullptr);
    ~TfrmRGBCombine() override;

    enum TChannel { chRed = 0, chGreen = 1, chBlue = 2 };

    QTabWidget *pgeSettings = nullptr;
    oi::combine::TFrameControls Frames[3];
    QLineEdit *edtRedFile = nullptr, *edtGreenFile = nullptr, *edtBlueFile = nullptr;
    QPushButton *btnOpenRed = nullptr, *btnOpenGreen = nullptr, *btnOpenBlue = nullptr;
    TNumEdit *edtRedIntensity = nullptr, *edtGreenIntensity = nullptr, *edtBlueIntensity = nullptr;
    TNumEdit *edtRedOffX = nullptr, *edtGreenOffX = nullptr, *edtBlueOffX = nullptr;
    TNumEdit *edtRedOffY = nullptr, *edtGreenOffY = nullptr, *edtBlueOffY = nullptr;
    QPushButton *btnAutoOffset = nullptr;
    QLabel *imgHint = nullptr;
    QGroupBox *grpAlignSize = nullptr;
    QButtonGroup *grpAlignSizeItems = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QPushButton *btnPreview = nullptr;
    QPushButton *btnZoomIn = nullptr;
    QPushButton *btnZoomOut = nullptr;

    // Alignment area in image pixels, edges included; all -1 before a press.
    struct TArea
    {
        int Left = -1, Top = -1, Right = -1, Bottom = -1;
    };
    TArea AlignArea() const { return FAlignArea; }
    float Zoom() const { return FZoom; }
    // The last rendered preview at 100 %: bytes blue, green, red.
    const QImage &PreviewBitmap() const { return FBMP; }
    const TFImage *Frame(TChannel Channel) const { return FFrames[Channel].get(); }

    // A frame read from File (what the open button does once a file is
    // chosen), then the enabling step.
    void OpenFrame(TChannel Channel, const QString &File);
    void RenderPreview();
    // A press at (X, Y) of the zoomed picture.
    void PressAt(int X, int Y) override;
    // The list of the frames' open dialog.
    static std::vector<oi::FileFilter> FrameFilters();
    void AutoAlign();
    // OK: true when the main image was replaced.
    bool Combine();

private:
    void EnablingStep();
    bool SizeCheck();
    void DrawZoomedView();
    void SetZoom(float Zoom);
    void CombineRow(int y, float *Row) const;
    void SetBusy(bool Busy);

    std::unique_ptr<TFImage> FFrames[3];
    float FZoom = 1.0f;
    QImage FBMP;
    TArea FAlignArea;
    // Placements read at the start of a render or OK.
    oi::combine::TPlacement FPlacement[3];
};
