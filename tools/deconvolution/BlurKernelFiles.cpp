/*
 * Turns blur kernels into grey pictures and pictures back into kernels, and supplies the texts for
 * refusing one. On the way in, ReadKernelFile or CheckClipboardSize applies the size limit of the
 * source, KernelFromImage makes the weights, and KernelFitsImage compares the sides with the image
 * to be deconvolved. KernelFromImage applies no size limit itself, so the caller has to run the
 * checks. On the way out, SaveKernelFile encodes what KernelToGreyImage draws. The functions share
 * no state.
 */
#include "tools/deconvolution/BlurKernelFiles.h"
#include "core/Crop.h"
#include "platform/AtomicFile.h"
#include "platform/Rounding.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace oi::blurkernel {

QString loadErrorText()
{
    return QStringLiteral("An error occurred loading the blur kernel image file.");
}

QString fileTooBigText()
{
    return QStringLiteral("Blur kernel image file is too big. The maximum size for a blur kernel is 100 x 100 pixels.");
}

QString clipboardTooBigText()
{
    return QStringLiteral("The blur kernel image on the clipboard is too big. The maximum size is 101 x 101 pixels.");
}

QString clipboardTooSmallText()
{
    return QStringLiteral("The blur kernel image on the clipboard is too small. The minimum size is 5 x 5 pixels.");
}

QString blackKernelText()
{
    return QStringLiteral("The blur kernel image is completely black and cannot be used as a blur kernel.");
}

QString kernelTooLargeText(int MaxWidth, int MaxHeight)
{
    return QStringLiteral("The blur kernel is too big for this image. The maximum size for a blur kernel is %1 x %2 "
                          "pixels.")
        .arg(MaxWidth)
        .arg(MaxHeight);
}

QImage KernelToGreyImage(const float *Values, int Width, int Height)
{
    QImage img(Width, Height, QImage::Format_RGB888);
    // A size below 1 or a failed allocation gives a null image, returned before Values is read.
    if (img.isNull())
        return img;
    // Starting at 0 keeps a negative or NaN element from becoming the maximum.
    float M = 0.0f;
    const size_t n = static_cast<size_t>(Width) * Height;
    for (size_t i = 0; i < n; ++i)
        if (Values[i] > M)
            M = Values[i];
    for (int y = 0; y < Height; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < Width; ++x) {
            const float v = Values[static_cast<size_t>(x) + static_cast<size_t>(y) * Width];
            // levelToByte takes NaN as 0, clamps and rounds halves to even.
            const uint8_t g = M > 0.0f && std::isfinite(M) ? oi::levelToByte(v / M * 255.0f) : 0;
            line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = g;
        }
    }
    return img;
}

QImage ReadKernelFile(const QString &FileName, QString &Error)
{
    Error.clear();
    QImageReader reader(FileName);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) {
        Error = loadErrorText();
        return {};
    }
    if (size.width() > MaxFileSide || size.height() > MaxFileSide) {
        Error = fileTooBigText();
        return {};
    }
    QImage img = reader.read();
    // The limit was tested on the header's size, so a decoded picture of another size is refused.
    if (img.isNull() || img.width() != size.width() || img.height() != size.height()) {
        Error = loadErrorText();
        return {};
    }
    return img;
}

QString CheckClipboardSize(int Width, int Height)
{
    if (Width > MaxClipboardSide || Height > MaxClipboardSide)
        return clipboardTooBigText();
    if (Width < MinClipboardSide || Height < MinClipboardSide)
        return clipboardTooSmallText();
    return {};
}

bool KernelFromImage(const QImage &Image, TShakeKernel &Kernel)
{
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
    // A null picture also ends in false, not only a black one.
    if (rgb.isNull())
        return false;
    TShakeKernel k;
    k.Width = rgb.width();
    k.Height = rgb.height();
    k.Values.resize(static_cast<size_t>(k.Width) * k.Height);
    double sum = 0.0;
    for (int y = 0; y < k.Height; ++y) {
        const uchar *line = rgb.constScanLine(y);
        for (int x = 0; x < k.Width; ++x) {
            const float v = line[3 * x] / 255.0f; // red only
            k.at(x, y) = v;
            sum += v;
        }
    }
    // Stops a division by zero below.
    if (!(sum > 0.0))
        return false;
    // Red values 255 and 51 become 1.0 and 0.2, sum 1.2, and end as about 0.833 and 0.167.
    for (float &v : k.Values)
        v = static_cast<float>(v / sum);
    Kernel = std::move(k);
    return true;
}

int MaxKernelSide(int ImageSide)
{
    // A side of 400 allows 400 + 100 = 500; from 500 upwards the limit stays at 625.
    const int w = std::min(ImageSide, 500);
    return w + oi::padForFFTBorder(w);
}

bool KernelFitsImage(int KernelWidth, int KernelHeight, int ImageWidth, int ImageHeight)
{
    return KernelWidth <= MaxKernelSide(ImageWidth) && KernelHeight <= MaxKernelSide(ImageHeight);
}

// Only the proportions between elements survive, in steps of 1/255 of the largest; KernelFromImage
// restores the sum of 1 on reading.
bool SaveKernelFile(const QString &FileName, const float *Values, int Width, int Height, QString *Reason)
{
    // Encoded whole first: the old file is replaced only by a complete one.
    return oi::saveImageAtomically(KernelToGreyImage(Values, Width, Height), FileName, "BMP", Reason);
}

} // namespace oi::blurkernel
