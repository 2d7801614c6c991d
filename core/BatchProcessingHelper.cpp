/*
 * Expands a batch template into a file name that is still free in the output folder, then writes
 * the result through the image saver for the chosen type. The two halves meet only through the
 * name: MakeBatchFileName returns it without a folder, and SaveBatchImage joins it to its folder
 * and tests it again with the same helpers. That second test matters because a file can appear
 * between the two calls. An empty name means failure in the first half, and SaveBatchImage answers
 * it with -1. The small index functions translate the batch enums into the numbers the savers
 * take.
 */
#include "core/BatchProcessingHelper.h"
#include "core/FImage.h"
#include "core/Logging.h"
#include <QDir>
#include <QFileInfo>

namespace {

// A name typed into the template must not move the output out of its
// folder: no separator, no NUL, not a reference to a folder itself.
bool isSafeName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

bool isPlainFileName(const QString &name) { return !name.isEmpty() && isSafeName(name); }

// A dangling symbolic link counts as taken: writing "beside" it would write
// wherever it points.
bool taken(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// Two is a minimum width: 7 gives "07", and a longer number is not cut.
QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// The clash rule would end anyway (each round names a new file); this only
// bounds the work in a folder flooded with candidates.
constexpr int kMaxClashRounds = 1000000;

} // namespace

QString MakeBatchFileName(const QString &OutFolder, const QString &SourceFile, int Counter, int Width, int Height,
                          int BitDepth, const QString &Template, const QString &Extension)
{
    // The clock is read once here, so $T and $D describe the same moment even across midnight.
    return MakeBatchFileName(OutFolder, SourceFile, Counter, Width, Height, BitDepth, Template, Extension,
                             QDateTime::currentDateTime());
}

QString MakeBatchFileName(const QString &OutFolder, const QString &SourceFile, int Counter, int Width, int Height,
                          int BitDepth, const QString &Template, const QString &Extension, const QDateTime &Now)
{
    try {
        if (OutFolder.isEmpty())
            return QString();
        const QTime t = Now.time();
        const QDate d = Now.date();
        // Milliseconds are not padded: 09:05:07 and 42 ms gives "09050742".
        const QString timeText = twoDigits(t.hour()) + twoDigits(t.minute()) + twoDigits(t.second())
                                 + QString::number(t.msec());
        const QString dateText = QString::number(d.year()) + QString::number(d.month()) + QString::number(d.day());
        // Counter is zero-based while names count from 1. Widening before the addition keeps the
        // largest int from overflowing.
        const QString counterText = QString::number(qint64(Counter) + 1);
        const QString sizeText = QString::number(Width) + QLatin1Char('x') + QString::number(Height);
        const QString depthText = QString::number(BitDepth);

        // The replacements run one after another on the same string, so text inserted by an early
        // token is scanned for the later ones: a source called "a$C.tif" under the template "$O"
        // also gets its $C replaced. Changing the order changes such names.
        QString name = Template;
        // completeBaseName drops only the last suffix: "m31.stack.tif" gives "m31.stack".
        name.replace(QLatin1String("$O"), QFileInfo(SourceFile).completeBaseName(), Qt::CaseInsensitive);
        name.replace(QLatin1String("$T"), timeText, Qt::CaseInsensitive);
        name.replace(QLatin1String("$D"), dateText, Qt::CaseInsensitive);
        name.replace(QLatin1String("$B"), depthText, Qt::CaseInsensitive);
        name.replace(QLatin1String("$S"), sizeText, Qt::CaseInsensitive);
        name.replace(QLatin1String("$C"), counterText, Qt::CaseInsensitive);

        QString candidate = name + Extension;
        // The name is tested with and without its extension: ".." plus ".png" would pass as a
        // whole but is refused here. An empty name passes the first test, so only an empty
        // extension as well makes it fail.
        if (!isSafeName(name) || !isPlainFileName(candidate))
            return QString();
        const QDir folder(OutFolder);
        // At the start of round i the candidate carries "(i)", or nothing in round 0, and the
        // round raises it by one: "a.png", "a(1).png", "a(2).png".
        for (int i = 0; taken(folder.filePath(candidate)); ++i) {
            if (i >= kMaxClashRounds)
                return QString();
            if (Extension.isEmpty())
                candidate = name + QStringLiteral("(%1)").arg(i + 1);
            else if (i == 0)
                candidate.replace(Extension, QStringLiteral("(1)") + Extension, Qt::CaseInsensitive);
            else
                candidate.replace(QStringLiteral("(%1)").arg(i) + Extension, QStringLiteral("(%1)").arg(i + 1) + Extension);
        }
        return isPlainFileName(candidate) ? candidate : QString();
    } catch (...) {
        // A failure such as running out of memory looks to the caller like a refused name.
        return QString();
    }
}

int BatchTIFFCompressionIndex(TBatchFileCompression Compression)
{
    switch (Compression) {
    case BFC_PACKBITS: return 1;
    case BFC_DEFLATE: return 2;
    case BFC_ADOBEDEFLATE: return 3;
    case BFC_JPEG: return 4;
    default: return 0;
    }
}

int BatchPNGCompressionIndex(TBatchFileCompression Compression)
{
    // Unlike in the TIFF mapping, BFC_NONE has its own index here; 0 is left for BFC_DEFAULT and
    // the choices that only TIFF knows.
    switch (Compression) {
    case BFC_NONE: return 3;
    case BFC_BESTSPEED: return 1;
    case BFC_BESTCOMPRESSION: return 2;
    default: return 0;
    }
}

int BatchTIFFBPPIndex(TBatchFileBitDepth BitDepth)
{
    switch (BitDepth) {
    case BFB_48: return 1;
    case BFB_96: return 2;
    case BFB_16G: return 3;
    case BFB_32G: return 4;
    default: return 0;
    }
}

int BatchPNGBitDepth(TBatchFileBitDepth BitDepth) { return BitDepth == BFB_48 ? 1 : 0; }

int SaveBatchImage(TFImage &Image, const QString &Folder, const QString &FileName, TBatchFileType FileType,
                   TBatchFileCompression CompressionType, int Compression, TBatchFileBitDepth BitDepth)
{
    try {
        if (Folder.isEmpty() || !isPlainFileName(FileName)) {
            LogError(QStringLiteral("ERROR: Could not save file: ") + FileName + QLatin1Char('.'), false);
            return -1;
        }
        const QString path = QDir(Folder).filePath(FileName);
        // Returns 0 just as a successful save does, so the result alone does not tell whether a
        // file was written.
        if (taken(path))
            return 0; // the caller has already reported it
        switch (FileType) {
        // SaveJPEGImage reports success as 0, the other two savers as a true value, hence the
        // opposite tests.
        case BFT_JPG:
            // Batch JPEGs are always progressive.
            return Image.SaveJPEGImage(path, Compression, true, true, false) == 0 ? 0 : -1;
        case BFT_TIFF:
            return Image.SaveTIFFImage(path, BatchTIFFCompressionIndex(CompressionType), BatchTIFFBPPIndex(BitDepth)) ? 0 : -1;
        case BFT_PNG:
            return Image.SavePNGImage(path, BatchPNGCompressionIndex(CompressionType), BatchPNGBitDepth(BitDepth)) ? 0 : -1;
        default:
            // There is no FITS writer: nothing is written, and the run must
            // not count the file as saved.
            LogError(QStringLiteral("ERROR: Could not save file: ") + path + QLatin1Char('.'), false);
            return -1;
        }
    } catch (...) {
        return -1;
    }
}
