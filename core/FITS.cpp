#include "core/FITS.h"

// Placeholder until the FITS reader lands: nothing is FITS.
bool IsFITSFile(const QString &) { return false; }

int LoadFITSImage(const QString &, int &CardCount, QStringList &Cards, FIBITMAP *&Bitmap)
{
    CardCount = 0;
    Cards.clear();
    Bitmap = nullptr;
    return -1;
}
