#pragma once
// The kernel pieces of the deconvolution dialogs: the logarithmic kernel-size
// track and the kernel picture beside the kernel list.
#include "platform/Bitmap24.h"
#include "platform/Rounding.h"

#include <cmath>

class QBoxLayout;
class QLabel;
class QWidget;
enum TPSFType : int; // core/PSFDataContainer.h

namespace oi::tooldlg {

// The kernel size track is logarithmic: position p is 10^(p / 1000) / 10, so
// 10 gives 0.1023, 1000 gives 1 and 3000 gives 100.
inline double kernelSizeFromTrack(int position)
{
    return std::pow(10.0, position / 1000.0) / 10.0;
}

// The nearest track position of a size (halves to even); the slider limits it.
inline int trackFromKernelSize(double size)
{
    if (!(size > 0))
        return 0; // the edits never yield this (their minimum is 0.01)
    return oi::roundHalfEven32(std::log10(10.0 * size) * 1000.0);
}

// The 100 x 100 kernel picture (imgPSF in a borderless panel pnlPSF), added
// to row beside the kernel list.
QLabel *kernelPicture(QWidget *parent, QBoxLayout *row);
// A Side x Side picture of the kernel as the dialogs show it: curves of
// width Size, a disc of radius Round(Size), a motion line of length
// Round(5 x Size) at Angle. Null for a shape without picture (or no memory).
oi::Bitmap24Ptr kernelPreview(TPSFType type, double size, double angle, int side = 100);
// Shows the picture, or nothing for null.
void showPicture(QLabel *label, const oi::Bitmap24Ptr &picture);

} // namespace oi::tooldlg
