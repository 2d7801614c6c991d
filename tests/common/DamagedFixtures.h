#pragma once
// The damaged files of tests/data/damaged (made by make_damaged.py there, or
// found by fuzzing the image library's readers): each makes a reader crash,
// spin or ask for gigabytes when it runs in the program's own process. With
// the image's memory ceiling at 256 MiB each is refused with the box named
// here.
#include "common/TestSupport.h"
#include "core/FImage.h"
#include <QString>
#include <vector>

namespace oitest {

struct DamagedFixture {
    const char *name;
    const char *what; // what it does to a reader in the program's process
    int tooLargeWidth = 0; // the "too large" box's size; 0: the damaged box
    int tooLargeHeight = 0;
    QString path() const { return testData(QStringLiteral("damaged/") + QString::fromLatin1(name)); }
    QString box() const
    {
        const QString file = path();
        if (tooLargeWidth > 0)
            return OpenTooLargeMessage(file, tooLargeWidth, tooLargeHeight);
        return QStringLiteral("Could not open ") + file + QStringLiteral(": the file is damaged or incomplete.");
    }
};

inline const std::vector<DamagedFixture> &damagedFixtures()
{
    static const std::vector<DamagedFixture> files = {
        {"sun_raster_crash.ras", "crash"},
        {"sun_raster_rle.ras", "run-length rows past the end", 4000, 4000},
        {"tga_broken_bitmap.tga", "crash: a bitmap without pixels"},
        {"tiff_float_rgb.tif", "float RGB cut short"},
        {"tiff_logluv.tif", "LogLuv cut short"},
        {"tiff_logluv_abort.tif", "crash: an invalid free"},
        {"ico_huge.ico", "memory: an entry declaring 256 x 1573120", 256, 1573120},
        {"hdr_bad_rle.hdr", "broken run-length scan line"},
        {"xpm_broken.xpm", "header promising more than it holds"},
        {"pict_bad_opcodes.pct", "opcodes longer than the file"},
        {"xbm_cut_short.xbm", "hang: reads its last byte for ever"},
        {"iff_seeking.iff", "hang: chunk lengths past the end"},
        {"dds_dxt1_huge.dds", "memory: DXT1 of gigabytes"},
        {"dds_uncompressed_huge.dds", "memory, then a read row by row past the end"},
        {"sgi_huge.rgb", "memory: 65279 x 65407"},
        {"gif_huge.gif", "memory: 65535 x 65535", 65535, 65535},
        {"mng_huge.mng", "memory: 60000 x 60000"},
    };
    return files;
}

} // namespace oitest
