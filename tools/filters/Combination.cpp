/*
 * Does the pixel work behind combining separate frames into one colour image. Image channels and
 * one-plane containers are first reduced to the same strided view, so the size test, the area copy
 * and the sampling need not know how the floats are stored. For alignment, an area of each frame
 * is copied into a transform container, and the spectra of two such areas are correlated into a
 * whole-pixel shift. The views own nothing, so the image or container behind one must outlive it.
 */
#include "tools/filters/Combination.h"
#include "core/DataContainer.h"
#include "core/FFTDataContainer.h"
#include "core/FImage.h"
#include "platform/Rounding.h"
#include "tools/common/ToolControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <exception>

namespace oi::combine {

TPlane ChannelOf(const TFImage *Image, int Channel)
{
    TPlane p;
    if (!Image || !Image->HasPixels() || Channel < 0 || Channel > 2)
        return p;
    p.Width = Image->Width();
    p.Height = Image->Height();
    p.Step = 3;
    p.Top = reinterpret_cast<const uint8_t *>(Image->GetScanLine(0) + Channel);
    // The row distance is measured, not computed, so padded rows and bottom-up storage, where it
    // is negative, both work. A one-row image keeps 0, which is enough for row 0.
    if (p.Height > 1)
        p.RowBytes = reinterpret_cast<const uint8_t *>(Image->GetScanLine(1))
                     - reinterpret_cast<const uint8_t *>(Image->GetScanLine(0));
    return p;
}

TPlane PlaneOf(const TDataContainer *Container)
{
    TPlane p;
    if (!Container || !Container->ImageDataPtr())
        return p;
    p.Width = Container->Width();
    p.Height = Container->Height();
    p.Step = 1;
    p.Top = reinterpret_cast<const uint8_t *>(Container->ImageDataPtr());
    // Rows are taken as packed without padding: a width of 100 gives 400 bytes.
    p.RowBytes = static_cast<ptrdiff_t>(Container->Width()) * static_cast<ptrdiff_t>(sizeof(float));
    return p;
}

bool SameSize(std::initializer_list<TPlane> Planes)
{
    // An empty list is a mismatch; the test must come before the first element is taken.
    if (Planes.size() == 0)
        return false;
    const TPlane &first = *Planes.begin();
    for (const TPlane &p : Planes)
        if (!p.Present() || p.Width != first.Width || p.Height != first.Height)
            return false;
    return true;
}

TPlacement PlacementOf(const TNumEdit *Intensity, const TNumEdit *OffX, const TNumEdit *OffY)
{
    TPlacement p;
    p.Intensity = static_cast<float>(Intensity->FloatValue());
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    p.OffsetX = oi::roundHalfEven32(OffX->FloatValue());
    p.OffsetY = oi::roundHalfEven32(OffY->FloatValue());
    return p;
}

bool CopyArea(const TPlane &P, int X0, int Y0, int X1, int Y1, TFFTDataContainer &C)
{
    if (!C.ok() || !P.Present() || X0 < 0 || Y0 < 0 || X1 >= P.Width || Y1 >= P.Height || X1 < X0 || Y1 < Y0)
        return false;
    C.ZeroComplexData();
    const int lastCol = C.Width() - 1;
    const int lastRow = C.Height() - 1;
    // The target index stops at the last row or column while the source runs on. With 65 source
    // columns and C 64 wide, source columns 63 and 64 of the span both land in column 63 and the
    // later one stays.
    for (int y = Y0, row = 0; y <= Y1; ++y, row = std::min(row + 1, lastRow))
        for (int x = X0, col = 0; x <= X1; ++x, col = std::min(col + 1, lastCol))
            C.SetPixel(col, row, P.At(x, y));
    return true;
}

bool FindAlignmentOffset(TFFTDataContainer &A, TFFTDataContainer &B, int &DX, int &DY)
{
    try {
        const int w = A.Width();
        const int h = A.Height();
        if (!A.ok() || !B.ok() || !A.ComplexData() || !B.ComplexData() || B.Width() != w || B.Height() != h)
            return false;
        TFFTDataContainer c(w, h, true);
        if (!c.ok())
            return false;
        const float *are = A.ImageDataPtr(), *aim = A.ComplexDataPtr();
        const float *bre = B.ImageDataPtr(), *bim = B.ComplexDataPtr();
        float *cre = c.ImageDataPtr(), *cim = c.ComplexDataPtr();
        const size_t n = static_cast<size_t>(A.ElementCount());
        for (size_t i = 0; i < n; ++i) {
            // pr + i pi is A conj(B); the division below multiplies by ma - i mb to make the
            // divisor real. For A = B = 3 + 4i, pr = 25, pi = 0, ma = mb = 5 and d = 50, which
            // gives 2.5 - 2.5i.
            const float pr = are[i] * bre[i] + aim[i] * bim[i];
            const float pi = aim[i] * bre[i] - are[i] * bim[i];
            const float ma = std::sqrt(are[i] * are[i] + aim[i] * aim[i]);
            const float mb = std::sqrt(bre[i] * bre[i] + bim[i] * bim[i]);
            const float d = ma * ma + mb * mb;
            // A zero divisor would give a NaN here, and the inverse transform would spread it over
            // the whole plane.
            if (d == 0.0f) {
                cre[i] = 0.0f;
                cim[i] = 0.0f;
            } else {
                cre[i] = (pr * ma + pi * mb) / d;
                cim[i] = (pi * ma - pr * mb) / d;
            }
        }
        if (c.InverseFFT() != 0)
            return false;
        // A NaN fails the comparison with best, so it cannot become the peak.
        float best = 0.0f;
        int px = 0, py = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (c.GetPixel(x, y) >= best) {
                    best = c.GetPixel(x, y);
                    px = x;
                    py = y;
                }
        // The transform is periodic, so a peak past the middle means a shift the other way: with w
        // = 64, px = 60 gives 4, px = 5 gives -5 and px = 32 gives -32. The outputs are assigned
        // only after the last step that can fail.
        DX = px > w / 2 ? w - px : -px;
        DY = py > h / 2 ? h - py : -py;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool ComposeImage(int W, int H, TFImage &Result, const std::function<void(int y, float *row)> &Row,
                  const std::function<bool(int y)> &AfterRow)
{
    if (!Result.NewImage(W, H))
        return false;
    for (int y = 0; y < H; ++y) {
        Row(y, Result.GetScanLine(y));
        // The row is already written when this is asked, so a stop after the last row also returns
        // false.
        if (AfterRow && !AfterRow(y))
            return false;
    }
    return true;
}

bool SwapIntoMainImage(TFImage *MainImage, TFImage &Result)
{
    if (!MainImage || !Result.HasPixels())
        return false;
    MainImage->AdoptImage(Result);
    return true;
}

TFrameControls FrameControls(QWidget *Parent, const QString &Name, const QString &Title, double IntensityMin)
{
    TFrameControls f;
    // The group belongs to Parent and the controls to the group, so Qt deletes them and the
    // returned pointers only borrow.
    f.Group = new QGroupBox(Title, Parent);
    f.Group->setObjectName(QStringLiteral("grp") + Name);
    auto *grid = new QGridLayout(f.Group);
    f.File = new QLineEdit(f.Group);
    f.File->setObjectName(QStringLiteral("edt") + Name + QStringLiteral("File"));
    f.File->setReadOnly(true);
    f.Open = new QPushButton(QStringLiteral("Open..."), f.Group);
    f.Open->setObjectName(QStringLiteral("btnOpen") + Name);
    auto edit = [&](const char *suffix, double min, double max, double step, double value) {
        return oi::tooldlg::numEdit(f.Group, (QStringLiteral("edt") + Name + QLatin1String(suffix)).toLatin1().constData(),
                                    min, max, step, value);
    };
    f.Intensity = edit("Intensity", IntensityMin, 10, 0.1, 1);
    f.OffX = edit("OffX", -65535, 65535, 1, 0);
    f.OffY = edit("OffY", -65535, 65535, 1, 0);
    grid->addWidget(f.File, 0, 0, 1, 5);
    grid->addWidget(f.Open, 0, 5);
    grid->addWidget(new QLabel(QStringLiteral("Relative intensity"), f.Group), 1, 0);
    grid->addWidget(f.Intensity, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Offset X"), f.Group), 1, 2);
    grid->addWidget(f.OffX, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Offset Y"), f.Group), 1, 4);
    grid->addWidget(f.OffY, 1, 5);
    return f;
}

} // namespace oi::combine
