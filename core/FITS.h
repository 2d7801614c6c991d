#pragma once
// The program's own reader for FITS files (primary array, 1 or 2 axes,
// BITPIX 16 or -32), used when FreeImage does not recognise a file.
#include <FreeImage.h>
#include <QString>
#include <QStringList>

// True when the header holds a card with keyword "SIMPLE".
bool IsFITSFile(const QString &FileName);
// 1 = image read (Bitmap is a new FIT_RGBF bitmap owned by the caller,
// Cards the header cards), -1 = refused or failed.
int LoadFITSImage(const QString &FileName, int &CardCount, QStringList &Cards, FIBITMAP *&Bitmap);
