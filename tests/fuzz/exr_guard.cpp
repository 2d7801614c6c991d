// The OpenEXR header check and the reader behind it, as the open path runs
// them: whatever the bytes, a refusal, never a fault or a hang.
#include "FuzzSupport.h"
#include "core/DecoderGuards.h"
#include "core/EXRReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!oi::exrHeaderComplete(data, int64_t(size)))
        return 0;
    const QString file = oifuzz::asFile(data, size);
    FIBITMAP *header = oi::loadEXR(file, FIF_LOAD_NOPIXELS);
    if (!header)
        return 0;
    const uint64_t pixels = uint64_t(FreeImage_GetWidth(header)) * FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    if (pixels <= (uint64_t(1) << 22))
        if (FIBITMAP *b = oi::loadEXR(file, 0))
            FreeImage_Unload(b);
    return 0;
}
