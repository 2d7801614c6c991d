#include "tools/deconvolution/ToolControls.h"
#include "platform/Rounding.h"
#include "ui/controls/NumEdit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace oi::tool {

QSlider *trackBar(QWidget *parent, const char *name, int min, int max, int ticks, int position)
{
    auto *t = new QSlider(Qt::Horizontal, parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setRange(min, max);
    t->setTickInterval(ticks);
    t->setTickPosition(QSlider::TicksBelow);
    t->setValue(position);
    return t;
}

TNumEdit *numEdit(QWidget *parent, const char *name, double min, double max, double step, double value)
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

QButtonGroup *radioGroup(QGroupBox *box, const QStringList &items, int selected)
{
    auto *g = new QButtonGroup(box);
    auto *l = new QVBoxLayout(box);
    l->setSpacing(2);
    l->setContentsMargins(10, 4, 6, 4);
    for (int i = 0; i < items.size(); ++i) {
        auto *r = new QRadioButton(items[i], box);
        r->setObjectName(box->objectName() + QString::number(i));
        g->addButton(r, i);
        l->addWidget(r);
        if (i == selected)
            r->setChecked(true);
    }
    return g;
}

int checkedIndex(const QButtonGroup *group)
{
    return std::max(0, group->checkedId());
}

bool checkItem(QButtonGroup *group, int index)
{
    QAbstractButton *b = group->button(index);
    if (!b)
        return false;
    b->setChecked(true);
    return true;
}

void setEnabledAll(std::initializer_list<QWidget *> controls, bool enabled)
{
    for (QWidget *w : controls)
        w->setEnabled(enabled);
}

double sizeFromTrack(int position)
{
    return std::pow(10.0, position / 1000.0) / 10.0;
}

int trackFromSize(double size)
{
    if (!(size > 0))
        return 0;
    return oi::roundHalfEven32(std::log10(10.0 * size) * 1000.0);
}

} // namespace oi::tool
