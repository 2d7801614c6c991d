#pragma once
#include <QString>
#include <functional>

namespace oitest {

// A file of the shared sample images (../shared/data beside the checkout).
QString sharedData(const QString &name);
// A small fixture committed under tests/data.
QString testData(const QString &name);
// The folder holding the program, the tests and libOIMath64.so.
QString outputDir();
// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000);

} // namespace oitest
