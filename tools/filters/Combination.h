#pragma once
// What the RGB and LRGB combine dialogs share: frames seen as float planes,
// the size check, the copy of an alignment area, the correlation that
// measures a frame's shift against the reference (FindAlignmentOffset),
// sampling a frame moved by whole-pixel offsets, and building the combined
// image apart so that it is swapped into the main image only when complete.
// Everything here runs on the calling (GUI) thread.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;
class TDataContainer;
class TFFTDataContainer;
class TFImage;
class TNumEdit;

namespace oi::combine {

// The box of every step whose frames do not fit together.
inline QString SizeMessage() { return QStringLiteral("All images must have the same dimensions."); }

// One channel of a frame, row 0 at the top; empty (0 x 0) when the frame is
// absent or has no pixels.
struct TPlane
{
    const uint8_t *Top = nullptr; // element (0, 0)
    ptrdiff_t RowBytes = 0;       // from one row to the next, may be negative
    int Step = 1;                 // floats from one pixel to the next
    int Width = 0;
    int Height = 0;

    bool Present() const { return Top && Width >= 1 && Height >= 1; }
    float At(int x, int y) const
    {
        return reinterpret_cast<const float *>(Top + RowBytes * y)[static_cast<ptrdiff_t>(x) * Step];
    }
    bool Inside(int x, int y) const { return x >= 0 && x < Width && y >= 0 && y < Height; }
};

// Channel 0, 1 or 2 (red, green, blue) of an image; empty without pixels.
TPlane ChannelOf(const TFImage *Image, int Channel);
// Plane 1 of a container; empty when it is null or has no plane.
TPlane PlaneOf(const TDataContainer *Container);

// Every plane present (at least 1 x 1) and all of the first one's size.
bool SameSize(std::initializer_list<TPlane> Planes);

// Where a frame goes in the combination: output (x, y) takes its pixel at
// (x - OffsetX, y - OffsetY), multiplied by Intensity.
struct TPlacement
{
    float Intensity = 1.0f;
    int OffsetX = 0;
    int OffsetY = 0;
};
// The placement the three edits of a frame give (offsets rounded half to
// even).
TPlacement PlacementOf(const TNumEdit *Intensity, const TNumEdit *OffX, const TNumEdit *OffY);

// The frame's raw value at output (x, y); false (and v untouched) when that
// falls outside the frame.
inline bool Sample(const TPlane &P, const TPlacement &Pl, int x, int y, float &v)
{
    const int64_t sx = int64_t(x) - Pl.OffsetX;
    const int64_t sy = int64_t(y) - Pl.OffsetY;
    if (sx < 0 || sy < 0 || sx >= P.Width || sy >= P.Height)
        return false;
    v = P.At(static_cast<int>(sx), static_cast<int>(sy));
    return true;
}

// Copies source columns X0..X1 and rows Y0..Y1 (ends included) of P into the
// real plane of C at positions from 0 up, never beyond C's last column and
// row: when the span is one longer than C, its last source column (row)
// overwrites C's last position. The imaginary plane is zeroed. False when
// the span lies outside P or C has no planes.
bool CopyArea(const TPlane &P, int X0, int Y0, int X1, int Y1, TFFTDataContainer &C);

// The shift between two forward spectra of equal size: the peak of the
// inverse transform of A conj(B) divided by (|A| + i |B|) (0 where
// |A|^2 + |B|^2 is 0), the last of equal maxima in row order, (0, 0) when
// nothing is >= 0; DX = W - px when px > W div 2, else -px (DY alike). The
// caller stores -DX and -DY as the frame's offsets. False when a container
// is missing or the transform fails (DX, DY untouched).
bool FindAlignmentOffset(TFFTDataContainer &A, TFFTDataContainer &B, int &DX, int &DY);

// Builds a new black float image of W x H in Result, then fills it row by row:
// Row(y, row) writes 3 floats a pixel; AfterRow(y) may let events through
// and returns false to stop. False when the image cannot be allocated
// (logged) or a row stopped it; Result then holds no finished image and the
// caller must not use it.
bool ComposeImage(int W, int H, TFImage &Result, const std::function<void(int y, float *row)> &Row,
                  const std::function<bool(int y)> &AfterRow = {});

// Moves a finished combination into the main window's image (its undo is
// cleared by the main window afterwards). False when no image was handed in.
bool SwapIntoMainImage(TFImage *MainImage, TFImage &Result);

// The controls of one frame: a group titled Title with the file box, the
// "Open..." button, and "Relative intensity", "Offset X" and "Offset Y",
// named after Name ("Red" gives edtRedFile, btnOpenRed, edtRedIntensity,
// edtRedOffX, edtRedOffY).
struct TFrameControls
{
    QGroupBox *Group = nullptr;
    QLineEdit *File = nullptr;
    QPushButton *Open = nullptr;
    TNumEdit *Intensity = nullptr;
    TNumEdit *OffX = nullptr;
    TNumEdit *OffY = nullptr;
};
TFrameControls FrameControls(QWidget *Parent, const QString &Name, const QString &Title, double IntensityMin);

} // namespace oi::combine
