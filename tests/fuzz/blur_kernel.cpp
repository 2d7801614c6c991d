// Blur-kernel files: a file that loads gives a kernel of finite values that
// sums to 1.
#include "FuzzSupport.h"
#include "tools/deconvolution/BlurKernelFiles.h"
#include "tools/deconvolution/CameraShakeThread.h"
#include <QImage>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    const QImage picture = oi::blurkernel::ReadKernelFile(oifuzz::asFile(data, size), error);
    if (!error.isEmpty())
        return 0;
    TShakeKernel kernel;
    if (!oi::blurkernel::KernelFromImage(picture, kernel))
        return 0;
    if (kernel.Width != picture.width() || kernel.Height != picture.height()
        || kernel.Values.size() != size_t(kernel.Width) * size_t(kernel.Height))
        oifuzz::fail("kernel size differs from its picture");
    double sum = 0;
    for (float v : kernel.Values) {
        if (!std::isfinite(v) || v < 0)
            oifuzz::fail("kernel value not a finite non-negative number");
        sum += v;
    }
    if (std::fabs(sum - 1.0) > 1e-4)
        oifuzz::fail("kernel does not sum to 1");
    return 0;
}
