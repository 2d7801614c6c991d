#pragma once
// OpenEXR files read through OpenEXR from the file's bytes in memory; a read
// past their end stops with an exception, so a damaged file is refused
// instead of read for ever.
#include <FreeImage.h>
#include <QString>
#include <cstdint>

namespace oi {

// The bitmap the image library's own reader gives for the file: FIT_FLOAT for
// a single (luminance) channel, FIT_RGBF or FIT_RGBAF otherwise, rows
// bottom-up, half values widened to float. Flags as for FreeImage_Load
// (FIF_LOAD_NOPIXELS gives the header only). nullptr when the file cannot be
// read: damaged, deep data, unsigned-integer channels or no colour channels.
FIBITMAP *loadEXR(const uint8_t *data, int64_t size, int flags);
// The same for a whole file read by name (tests and tools).
FIBITMAP *loadEXR(const QString &fileName, int flags);

} // namespace oi
