#pragma once
// Blur kernels as bitmaps: the grey 24-bit picture a kernel is saved or
// copied as, and the kernel read back from a file or a clipboard picture.
//
// Picture of a kernel: element v stored as Round(v / max x 255) in red, green
// and blue alike (halves to even, clamped to 0..255), max the largest value;
// a maximum at or below 0 draws black.
// Kernel of a picture: the red component / 255 of each pixel (green and
// blue ignored), divided by the sum of all elements so that it sums to 1.
//
// Every check that refuses a kernel gives its message text; nothing here
// shows a box.
#include "tools/deconvolution/CameraShakeThread.h"

#include <QImage>
#include <QString>

namespace oi::blurkernel {

// Size limits of kernel pictures.
constexpr int MaxFileSide = 100;
constexpr int MaxClipboardSide = 101;
constexpr int MinClipboardSide = 5;

QString loadErrorText();        // "An error occurred loading the blur kernel image file."
QString fileTooBigText();       // "Blur kernel image file is too big. ..."
QString clipboardTooBigText();  // "The blur kernel image on the clipboard is too big. ..."
QString clipboardTooSmallText(); // "The blur kernel image on the clipboard is too small. ..."
QString blackKernelText();      // an all-black picture
// A kernel wider or taller than the padded preview channel of the image.
QString kernelTooLargeText(int MaxWidth, int MaxHeight);

// The grey picture of a kernel (Format_RGB888).
QImage KernelToGreyImage(const float *Values, int Width, int Height);

// Reads a kernel file: the size is read from the header first, so an
// oversized file is refused before it is decoded. Empty Error = success.
QImage ReadKernelFile(const QString &FileName, QString &Error);
// The size check of a clipboard picture; empty = accepted.
QString CheckClipboardSize(int Width, int Height);

// The kernel of a picture. False (Kernel untouched) when every red
// component is 0.
bool KernelFromImage(const QImage &Image, TShakeKernel &Kernel);

// The largest kernel the non-blind deconvolution of an image of
// ImageWidth x ImageHeight can take: each side of the padded preview
// channel, w + max(w div 4, 3) with w = min(side, 500).
int MaxKernelSide(int ImageSide);
bool KernelFitsImage(int KernelWidth, int KernelHeight, int ImageWidth, int ImageHeight);

// Saves the grey picture as a Windows bitmap; on failure the old file stays
// and Reason (when given) says why in words.
bool SaveKernelFile(const QString &FileName, const float *Values, int Width, int Height,
                    QString *Reason = nullptr);

} // namespace oi::blurkernel
