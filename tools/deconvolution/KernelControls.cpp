/*
 * Renders the small kernel picture of the dialogs: a label is made once in a fixed panel, and each
 * later change draws a new bitmap that replaces the one it shows.
 */
#include "tools/common/ToolControls.h"
#include "tools/deconvolution/KernelControls.h"
#include "core/PSF.h"
#include "core/PSFDataContainer.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPixmap>

namespace oi::tooldlg {

QLabel *kernelPicture(QWidget *parent, QBoxLayout *row)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("pnlPSF"));
    panel->setFixedSize(100, 100);
    auto *img = new QLabel(panel);
    img->setObjectName(QStringLiteral("imgPSF"));
    img->setGeometry(0, 0, 100, 100);
    row->addWidget(panel, 0, Qt::AlignVCenter);
    return img;
}

oi::Bitmap24Ptr kernelPreview(TPSFType type, double size, double angle, int side)
{
    const float w = static_cast<float>(size);
    switch (type) {
    case PSF_GAUSSIAN: return CreateGaussianPSFPreview(side, side, w);
    case PSF_EXPONENTIAL: return CreateExponentialPSFPreview(side, side, w);
    case PSF_LORENTZIAN: return CreateLorentzianPSFPreview(side, side, w);
    case PSF_CAUCHY: return CreateCauchyPSFPreview(side, side, w);
    // The radius is a whole number, halves to even: size 2.5 gives 2, size 3.5 gives 4.
    case PSF_OUTOFFOCUS: return CreateOutOfFocusPSFPreview(side, side, oi::roundHalfEven32(size));
    case PSF_MOTION:
        // Size 2.5 gives a length of 12, since 12.5 rounds to even.
        return CreateMotionBlurPSFPreview(side, side, oi::roundHalfEven32(5.0 * size), static_cast<float>(angle));
    default: return nullptr;
    }
}

void showPicture(QLabel *label, const oi::Bitmap24Ptr &picture)
{
    // The empty pixmap clears the label, so no earlier kernel's picture stays behind.
    label->setPixmap(picture ? QPixmap::fromImage(picture->toImage()) : QPixmap());
}

} // namespace oi::tooldlg
