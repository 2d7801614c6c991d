#pragma once
// "LRGB Combine": a colour image from red, green and blue frames that carry
// the colour and a luminance frame that carries the detail. The colour is
// taken into HSV ("HSL" in the list) or CIE L*a*b*, its lightness replaced by
// the luminance, and taken back. Each frame has a relative intensity and
// whole-pixel offsets; "Align Images" measures the green, blue and luminance
// offsets against the red frame (FindAlignmentOffset); "Normalize
// background" lifts the luminance's background to the colour frames' level.
// The preview renders the visible part at 100 %; OK builds the whole
// combination apart and swaps it into the main window's image when complete.
//
// Everything runs on the GUI thread and lets events through once a row so
// that the status moves; meanwhile the buttons, open buttons and settings
// are disabled, a close only asks the loop to stop (the dialog then closes
// with Cancel), and a preview asked for runs once afterwards (TBusyGuard).
//
// Undefined ratios give 0: a frame maximum of 0 gives the ratio 0, tmax = 0
// gives k = 0, and with normalisation imax = bg gives L = 0 below the
// background and m at it. Nothing here writes NaN into the image.
#include "core/PixelTypes.h"
#include "tools/filters/CombineDialog.h"
#include "tools/filters/Combination.h"

#include <QImage>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QScrollArea;
class QTabWidget;
class QTimer;
class TDataContainer;

// The per-pixel rule of the preview (s = 255) and the combination (s = 1).
struct TLRGBRule
{
    float rmax = 0, gmax = 0, bmax = 0, imax = 0;
    float rmin = 0, gmin = 0, bmin = 0;
    float tmax = 0;
    float rbg = 0, gbg = 0, bbg = 0, bg = 0;
    bool Normalize = false;
    int ColorSpace = 1; // 0 "HSL" (the HSV model), 1 "CIE L*a*b*"
    float s = 1;
    float IR = 1, IG = 1, IB = 1, IL = 1;

    // Raw frame values at the output pixel; a false flag means the frame
    // does not reach it.
    TRGB96Pixel Apply(bool InR, float R, bool InG, float G, bool InB, float B, bool InL, float L) const;
};

class TfrmLRGBCombine : public TCombineDialog
{
    Q_OBJECT
public:
    explicit TfrmLRGBCombine(QWidget *AOwner = nullptr);
    ~TfrmLRGBCombine() override;

    enum TFrame { frRed = 0, frGreen, frBlue, frLuminance };

    QTabWidget *PageControl1 = nullptr;
    oi::combine::TFrameControls Frames[4];
    QGroupBox *grpColorSpace = nullptr;
    QButtonGroup *grpColorSpaceItems = nullptr;
    QGroupBox *grpBackground = nullptr;
    QCheckBox *chkBackground = nullptr;
    QGroupBox *grpAlignSize = nullptr;
    QButtonGroup *grpAlignSizeItems = nullptr;
    QPushButton *btnPreview = nullptr;
    QCheckBox *chkPreview = nullptr;
    QPushButton *btnAlign = nullptr;
    QLabel *lblStatus = nullptr;
    QTimer *Timer1 = nullptr;

    // Statistics and backgrounds of the frames.
    float rmax = 0, gmax = 0, bmax = 0, imax = 0;
    float rmin = 0, gmin = 0, bmin = 0;
    float tmax = 0;
    float rbg = 0, gbg = 0, bbg = 0, bg = 0;

    // Frame loading as the open button does it once a file is chosen.
    void OpenFrame(TFrame Frame, const QString &File);
    const TDataContainer *FrameData(TFrame Frame) const { return FFrames[Frame].get(); }
    void SetControlStatus(bool Enable);
    void RenderPreview();
    void PressAt(int X, int Y) override;
    void Align();
    // OK: true when the main image was replaced.
    bool LRGB();
    int FFTSize() const { return FFTSizeValue; }
    QPoint AlignCentre() const { return {FCX, FCY}; }
    const QImage &PreviewBitmap() const { return FBMP; }
    // How many previews were rendered (a test counts them).
    int PreviewCount() const { return FPreviewCount; }

    // Histogram of 8192 bins, the peak cut at a quarter, background 0.99 of
    // the first surviving bin's upper edge.
    static float EstimateBackground(const TDataContainer &Frame);
    // The list of the frames' open dialog.
    static std::vector<oi::FileFilter> FrameFilters();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool SizeCheck();
    void FrameStatistics();
    TLRGBRule RuleFor(float s);
    void DoRenderPreview();
    void DrawSquare();
    void SetBusy(bool Busy);
    void SetStatus(const QString &Text);
    // After a loop: close on an abort, else run a preview asked for meanwhile.
    void AfterLoop();
    void RowOf(const TLRGBRule &Rule, int y, int x0, int x1, float *Out) const;

    std::unique_ptr<TDataContainer> FFrames[4];
    oi::combine::TPlacement FPlacement[4];
    float FZoom = 1.0f;
    QImage FBMP;
    int FCX = -1, FCY = -1;
    int FFTSizeValue = 128;
    bool FControlsEnabled = false;
    int FPreviewCount = 0;
};
