#pragma once
// What every fuzz target shares: an offscreen Qt application, the image
// library initialised, boxes and log lines dropped, settings in a private
// folder, and the input handed over as a file that lives in memory.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace oifuzz {

// Once per process, from LLVMFuzzerInitialize (defined here for every
// target).
void init();
// The input as the whole content of a file (the same in-memory file each
// time), by its path.
QString asFile(const uint8_t *data, size_t size);
// A private folder for files a target writes.
QString scratchFolder();
// Stops the run with a report, as a crash would: a broken promise.
[[noreturn]] void fail(const char *what);

} // namespace oifuzz
