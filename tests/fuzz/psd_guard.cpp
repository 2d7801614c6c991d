// The Photoshop guard, and its promise: whatever it takes, the image
// library's reader reads without a fault.
#include "FuzzSupport.h"
#include "core/DecoderGuards.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!oi::photoshopDataSafe(data, int64_t(size)))
        return 0;
    const QString file = oifuzz::asFile(data, size);
    FIBITMAP *header = oi::loadGuarded(FIF_PSD, file, FIF_LOAD_NOPIXELS);
    if (!header)
        return 0;
    // Pixels only for what a small machine could hold.
    const uint64_t pixels = uint64_t(FreeImage_GetWidth(header)) * FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    if (pixels <= (uint64_t(1) << 22))
        if (FIBITMAP *b = oi::loadGuarded(FIF_PSD, file, 0))
            FreeImage_Unload(b);
    return 0;
}
