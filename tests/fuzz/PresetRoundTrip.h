#pragma once
// Load, save, load again: the preset of a hand-edited file keeps its values
// through a save, and every float it holds is finite.
#include "FuzzSupport.h"
#include "core/PresetsHelper.h"
#include <QDir>
#include <QFile>
#include <cmath>

namespace oifuzz {

template <typename Preset, typename Load, typename Save, typename Same>
void presetRoundTrip(const uint8_t *data, size_t size, const char *extension, Load load, Save save, Same same)
{
    Preset first;
    if (!load(QString(), asFile(data, size), first))
        return;
    const QString file = QDir(scratchFolder()).filePath(QStringLiteral("again.") + QLatin1String(extension));
    QFile::remove(file);
    if (save(QString(), file, first).isEmpty())
        fail("a loaded preset could not be saved");
    Preset again;
    if (!load(QString(), file, again))
        fail("a saved preset could not be loaded");
    if (!same(first, again))
        fail("a preset changed through save and load");
}

inline bool sameFloat(float a, float b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        fail("a preset holds a value that is not a finite number");
    return a == b; // -0 is written as 0
}

} // namespace oifuzz
