#pragma once
// Controls the deconvolution dialogs build the same way: track bars, numeric
// edits, radio lists in a group box, and the logarithmic kernel-size track.
#include <QStringList>
#include <initializer_list>

class QButtonGroup;
class QGroupBox;
class QSlider;
class QWidget;
class TNumEdit;

namespace oi::tool {

// A horizontal track bar with ticks below.
QSlider *trackBar(QWidget *parent, const char *name, int min, int max, int ticks, int position);
// A numeric edit that accepts decimals and signs, clamped to min..max.
TNumEdit *numEdit(QWidget *parent, const char *name, double min, double max, double step, double value);
// One radio button per item, stacked in box; item i has id i.
QButtonGroup *radioGroup(QGroupBox *box, const QStringList &items, int selected);
// The checked item of a radio group, 0 when none is.
int checkedIndex(const QButtonGroup *group);
// Checks item index without running any click handler; false when there is none.
bool checkItem(QButtonGroup *group, int index);

void setEnabledAll(std::initializer_list<QWidget *> controls, bool enabled);

// The kernel-size track is logarithmic: position p is 10^(p / 1000) / 10.
double sizeFromTrack(int position);
// Round(log10(10 x size) x 1000), halves to even; 0 for a size <= 0.
int trackFromSize(double size);

} // namespace oi::tool
