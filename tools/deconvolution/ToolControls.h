#pragma once
// Controls the deconvolution dialogs build the same way: track bars paired
// with numeric edits, radio lists in a group box, the kernel picture beside
// the kernel list, and the logarithmic kernel-size track.
#include "platform/Bitmap24.h"
#include <QStringList>
#include <initializer_list>
#include <vector>

class QBoxLayout;
class QButtonGroup;
class QGridLayout;
class QGroupBox;
class QLabel;
class QSlider;
class QWidget;
class TNumEdit;
enum TPSFType : int; // core/PSFDataContainer.h

namespace oi::tool {

// A horizontal track bar with ticks below.
QSlider *trackBar(QWidget *parent, const char *name, int min, int max, int ticks, int position);
// A numeric edit that accepts decimals and signs, clamped to min..max.
TNumEdit *numEdit(QWidget *parent, const char *name, double min, double max, double step, double value);

// One setting: a label over a track bar and its edit. Name is the part after
// the kind prefix ("Iterations" gives lblIterations, trkIterations,
// edtIterations); LabelName, when set, names the label instead.
struct SettingRow
{
    QLabel *&Label;
    QSlider *&Track;
    TNumEdit *&Edit;
    const char *Name;
    const char *Caption;
    int TrackMin, TrackMax, Ticks, Position;
    double EditMin, EditMax, Step, Value;
    const char *LabelName = nullptr;
};
// The rows into grid (two grid rows each, from grid row 0), children of
// parent. Returns the next free grid row.
int addSettingRows(QGridLayout *grid, QWidget *parent, std::initializer_list<SettingRow> rows);

// One radio button per item, stacked in box; item i has id i.
QButtonGroup *radioGroup(QGroupBox *box, const QStringList &items, int selected);
// The checked item of a radio group, 0 when none is.
int checkedIndex(const QButtonGroup *group);
// Checks item index without running any click handler; false when there is none.
bool checkItem(QButtonGroup *group, int index);

// The 100 x 100 kernel picture (imgPSF in a borderless panel pnlPSF), added
// to row beside the kernel list.
QLabel *kernelPicture(QWidget *parent, QBoxLayout *row);
// A Side x Side picture of the kernel as the dialogs show it: curves of
// width Size, a disc of radius Round(Size), a motion line of length
// Round(5 x Size) at Angle. Null for a shape without picture (or no memory).
oi::Bitmap24Ptr kernelPreview(TPSFType type, double size, double angle, int side = 100);
// Shows the picture, or nothing for null.
void showPicture(QLabel *label, const oi::Bitmap24Ptr &picture);

void setEnabledAll(std::initializer_list<QWidget *> controls, bool enabled);

// The kernel-size track is logarithmic: position p is 10^(p / 1000) / 10.
double sizeFromTrack(int position);
// Round(log10(10 x size) x 1000), halves to even; 0 for a size <= 0.
int trackFromSize(double size);
// A number from a preset limited as its edit limits typed values (NaN and
// infinities give the edit's minimum).
double limitToEdit(double value, const TNumEdit *edit);

} // namespace oi::tool
