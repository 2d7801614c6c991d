#pragma once
// Checks made before a file is handed to the image library's decoders, for
// the readers that misbehave on a file cut short: the Photoshop reader writes
// outside its buffers, and the OpenEXR reader spins for ever at the end of a
// header that stops early. Each check reads only the file's structure.
#include <FreeImage.h>
#include <QString>

namespace oi {

// False when the file of that type is known to be incomplete; true for every
// other type (their readers fail cleanly on their own).
bool safeToDecode(FREE_IMAGE_FORMAT fif, const QString &fileName);

} // namespace oi
