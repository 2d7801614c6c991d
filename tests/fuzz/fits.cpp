// The FITS reader: a success comes with a bitmap of an acceptable size, a
// refusal without one.
#include "FuzzSupport.h"
#include "core/FITS.h"
#include <FreeImage.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString file = oifuzz::asFile(data, size);
    if (!IsFITSFile(file))
        return 0;
    int cards = 0;
    QStringList lines;
    FIBITMAP *bitmap = nullptr;
    const int rc = LoadFITSImage(file, cards, lines, bitmap);
    if (rc == 1) {
        if (!bitmap || FreeImage_GetWidth(bitmap) < 1 || FreeImage_GetHeight(bitmap) < 1)
            oifuzz::fail("FITS success without a bitmap");
        FreeImage_Unload(bitmap);
    } else if (bitmap) {
        oifuzz::fail("FITS refusal with a bitmap");
    }
    return 0;
}
