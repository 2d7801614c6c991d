#pragma once
// The "Progress" window of an open whose decoder runs longer than about a
// second: the file's name, a busy bar and Cancel, which ends the decoder and
// leaves the image as it was. Installed once for every decode made on the
// GUI thread (core/DecoderClient).
namespace oi {

void installOpenProgressWindow();
void removeOpenProgressWindow();

} // namespace oi
