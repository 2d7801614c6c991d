#pragma once
// Output names of batch runs (a template with $O, $T, $D, $B, $S and $C) and
// saving a batch result in the format the batch dialog chose.
#include <QDateTime>
#include <QString>

class TFImage;

enum TBatchFileType { BFT_JPG, BFT_TIFF, BFT_PNG, BFT_FITS };
enum TBatchFileCompression {
    BFC_NONE,
    BFC_PACKBITS,
    BFC_DEFLATE,
    BFC_ADOBEDEFLATE,
    BFC_JPEG,
    BFC_BESTSPEED,
    BFC_BESTCOMPRESSION,
    BFC_DEFAULT
};
enum TBatchFileBitDepth { BFB_8, BFB_16, BFB_24, BFB_32, BFB_48, BFB_96, BFB_16G, BFB_32G };

// The output file name (no folder): the template with every token replaced,
// case-insensitively, in the order $O, $T, $D, $B, $S, $C, plus Extension
// (with its dot); "(1)", "(2)"... go before the extension while the name is
// taken in OutFolder. Empty when no safe name can be built: an empty
// OutFolder, or a name holding "/" or NUL or being "." or "..", which would
// put the file somewhere else.
QString MakeBatchFileName(const QString &OutFolder, const QString &SourceFile, int Counter, int Width, int Height,
                          int BitDepth, const QString &Template, const QString &Extension);
// The same at a given local time ($T and $D).
QString MakeBatchFileName(const QString &OutFolder, const QString &SourceFile, int Counter, int Width, int Height,
                          int BitDepth, const QString &Template, const QString &Extension, const QDateTime &Now);

// Saves Image as Folder/FileName. An existing file is left alone (0). -1 when
// the save failed (the saver has reported it), for BFT_FITS (there is no FITS
// writer) and for a name that is not a plain file name in Folder.
int SaveBatchImage(TFImage &Image, const QString &Folder, const QString &FileName, TBatchFileType FileType,
                   TBatchFileCompression CompressionType, int Compression, TBatchFileBitDepth BitDepth);

// How the batch choices map onto the savers' option indexes.
int BatchTIFFCompressionIndex(TBatchFileCompression Compression);
int BatchPNGCompressionIndex(TBatchFileCompression Compression);
int BatchTIFFBPPIndex(TBatchFileBitDepth BitDepth);
int BatchPNGBitDepth(TBatchFileBitDepth BitDepth);
