#pragma once
// Small pieces the tool dialogs build their settings from: a track bar, the
// numeric edit paired with it, setting rows, radio lists in a group box,
// drop-down lists and stored settings.
#include "platform/IniFile.h"
#include "platform/Rounding.h"
#include "widgets/NumEdit.h"

#include <QColor>
#include <QComboBox>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>

class QBoxLayout;
class QButtonGroup;
class QGridLayout;
class QGroupBox;
class QLabel;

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

// How a committed edit reaches its track's change handler.
enum class TEditCommit {
    // The handler runs (and may store the rounded position back into the
    // edit, so a committed 12.34 shows 12 once the position changes).
    RunsTrackHandler,
    // The handler is blocked, so typed decimals stay in the edit.
    BlocksTrackHandler,
    // A committed edit moves nothing: its value is read only when the tool
    // reads its controls (a typed value waits for OK).
    Ignored,
};
// Pairs a track with its edit: moving the track writes its position divided
// by Divisor into the edit; a committed edit sets the track to the rounded
// value times Divisor, as Commit says.
void pairTrackAndEdit(QObject *owner, QSlider *track, TNumEdit *edit, TEditCommit commit, double Divisor = 1.0);

// A colour given as $BBGGRR.
inline QColor bbggrr(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
// A picture of Size painted with a horizontal gradient through Colours,
// evenly spaced from the left edge to the right one.
QLabel *gradientStrip(QWidget *parent, const char *name, QSize size, std::initializer_list<QColor> colours);

void setEnabledAll(std::initializer_list<QWidget *> controls, bool enabled);

// A number from a preset limited as its edit limits typed values (NaN and
// infinities give the edit's minimum).
double limitToEdit(double value, const TNumEdit *edit);

} // namespace oi::tooldlg
