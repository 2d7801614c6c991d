#pragma once
// Checks made before a file is handed to the image library's decoders, for
// the readers that misbehave on a damaged file: the Photoshop reader reads and
// writes outside its buffers when a run-length row does not decode to exactly
// one row, and spins for ever on some image-resource blocks; OpenEXR takes the
// memory a header's byte counts claim before it reads the values. Each check
// reads only the file's structure and says true only for what it proves well
// formed.
#include <FreeImage.h>
#include <QString>
#include <cstdint>
#include <vector>

namespace oi {

// Loads a file's bytes through the image library (OpenEXR files through
// core/EXRReader) once the file's check has passed; nullptr when refused or
// unreadable. Types without a check go straight to their readers, which the
// program runs only in the decoder process (decoder/). Photoshop files are
// shown to the reader without the resources the program never uses and whose
// readers cannot be proven safe.
FIBITMAP *loadGuarded(FREE_IMAGE_FORMAT fif, const uint8_t *data, int64_t size, int flags);
// The same for a whole file read by name (tests and fuzz targets).
FIBITMAP *loadGuarded(FREE_IMAGE_FORMAT fif, const QString &fileName, int flags);

// The checks, over the bytes of a whole file. `hiddenIds`, when given, receives the
// offsets of the resource numbers that loadGuarded hides from the reader, in
// increasing order.
bool photoshopDataSafe(const uint8_t *data, int64_t size, std::vector<int64_t> *hiddenIds = nullptr);
// What the reader is shown of `count` bytes of the file from offset `from`:
// each two-byte resource number at a hidden offset (sorted) that falls in
// the range, even in part, is replaced by a number no resource has.
// `cursor`, kept by the caller from one read to the next (0 at first), makes
// reads that go forward find their offsets at once.
void hideResourceNumbers(const std::vector<int64_t> &hiddenIds, int64_t from, uint8_t *bytes, int64_t count,
                         size_t *cursor = nullptr);
bool exrHeaderComplete(const uint8_t *data, int64_t size);

// One run-length (PackBits) row of `count` bytes: true when every packet lies
// inside the count and the packets give exactly `rowBytes` bytes.
bool psdRowDecodesExactly(const uint8_t *row, int64_t count, int64_t rowBytes);

} // namespace oi
