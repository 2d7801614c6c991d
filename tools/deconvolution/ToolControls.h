#pragma once
// Small pieces the deconvolution dialogs build their settings from: a track
// bar, the numeric edit paired with it, and the logarithmic kernel-size track.
#include "platform/IniFile.h"
#include "platform/Rounding.h"
#include "ui/controls/NumEdit.h"

#include <QComboBox>
#include <QSlider>
#include <QString>
#include <cmath>
#include <optional>

namespace oi::tooldlg {

inline QSlider *trackBar(QWidget *parent, const char *name, int min, int max, int ticks, int position)
{
    auto *t = new QSlider(Qt::Horizontal, parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setRange(min, max);
    t->setTickInterval(ticks);
    t->setTickPosition(QSlider::TicksBelow);
    t->setValue(position);
    return t;
}

// A numeric edit that accepts decimals and signs, limited to min..max.
inline TNumEdit *numEdit(QWidget *parent, const char *name, double min, double max, double step, double value)
{
    auto *e = new TNumEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setAllowDec(true);
    e->setAllowNeg(true);
    e->setMaxValue(max);
    e->setMinValue(min);
    e->setIncrement(step);
    e->setFloatValue(value);
    e->setFixedWidth(52);
    return e;
}

inline QComboBox *dropDown(QWidget *parent, const char *name, const QStringList &items, int selected)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setCurrentIndex(selected);
    return c;
}

// An integer of the settings file; none when the key is missing or its text
// is not a number.
inline std::optional<int> storedInteger(const oi::IniFile &ini, const char *section, const char *key)
{
    const std::optional<QString> text = ini.value(QLatin1String(section), QLatin1String(key));
    if (!text)
        return std::nullopt;
    return oi::IniFile::parseInteger(text->trimmed());
}

// The kernel size track is logarithmic: position p is 10^(p / 1000) / 10, so
// 10 gives 0.1023, 1000 gives 1 and 3000 gives 100.
inline double kernelSizeFromTrack(int position)
{
    return std::pow(10.0, position / 1000.0) / 10.0;
}

// The nearest track position of a size (halves to even); the slider limits it.
inline int trackFromKernelSize(double size)
{
    if (!(size > 0))
        return 0; // the edits never yield this (their minimum is 0.01)
    return oi::roundHalfEven32(std::log10(10.0 * size) * 1000.0);
}

} // namespace oi::tooldlg
