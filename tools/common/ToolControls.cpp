/*
 * Builds the controls of a settings dialog and wires them together. Setting rows create their
 * sliders and edits through the header's inline helpers but leave them unconnected; pairing is a
 * separate call that needs both widgets to exist, so the rows come first. Radio lists use the item
 * index as button id, which lets later calls read or set the choice by index. All state lives in
 * the widgets, which their Qt parents own.
 */
#include "tools/common/ToolControls.h"
#include "platform/Rounding.h"
#include "widgets/NumEdit.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace oi::tooldlg {

int addSettingRows(QGridLayout *grid, QWidget *parent, std::initializer_list<SettingRow> rows)
{
    int row = 0;
    for (const SettingRow &r : rows) {
        const QString name = QString::fromLatin1(r.Name);
        // Label, Track and Edit are references, so these assignments fill the caller's own
        // pointers even though the row is const.
        r.Label = new QLabel(QString::fromLatin1(r.Caption), parent);
        r.Label->setObjectName(r.LabelName ? QString::fromLatin1(r.LabelName) : QStringLiteral("lbl") + name);
        r.Track = trackBar(parent, ("trk" + name).toLatin1().constData(), r.TrackMin, r.TrackMax, r.Ticks, r.Position);
        r.Edit = numEdit(parent, ("edt" + name).toLatin1().constData(), r.EditMin, r.EditMax, r.Step, r.Value);
        // The third setting (row 2) has its label on grid row 4 and its controls on row 5; three
        // settings return 6.
        grid->addWidget(r.Label, 2 * row, 0, 1, 2);
        grid->addWidget(r.Track, 2 * row + 1, 0);
        grid->addWidget(r.Edit, 2 * row + 1, 1);
        ++row;
    }
    return 2 * row;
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
    // checkedId() is -1 when nothing is checked.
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

QLabel *gradientStrip(QWidget *parent, const char *name, QSize size, std::initializer_list<QColor> colours)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFixedSize(size);
    QPixmap pix(size);
    QPainter p(&pix);
    QLinearGradient g(0, 0, size.width(), 0);
    const int n = int(colours.size());
    int i = 0;
    for (const QColor &c : colours)
        g.setColorAt(n > 1 ? double(i++) / (n - 1) : 0.0, c);
    p.fillRect(pix.rect(), g);
    p.end();
    l->setPixmap(pix);
    return l;
}

void pairTrackAndEdit(QObject *owner, QSlider *track, TNumEdit *edit, TEditCommit commit, double Divisor)
{
    QObject::connect(track, &QSlider::valueChanged, owner, [edit, Divisor](int v) { edit->setFloatValue(v / Divisor); });
    if (commit == TEditCommit::Ignored)
        return;
    QObject::connect(edit, &TNumEdit::OnUpdated, owner, [track, edit, commit, Divisor] {
        // Ties go to the even position: with Divisor 10, 1.25 becomes 12.5 and then 12.
        const int position = oi::roundHalfEven32(edit->FloatValue() * Divisor);
        if (commit == TEditCommit::RunsTrackHandler) {
            track->setValue(position);
            return;
        }
        // Until the lambda returns, this silences every listener of the track, not just the one
        // that rewrites the edit.
        const QSignalBlocker block(track);
        track->setValue(position);
    });
}

void setEnabledAll(std::initializer_list<QWidget *> controls, bool enabled)
{
    for (QWidget *w : controls)
        w->setEnabled(enabled);
}

double limitToEdit(double value, const TNumEdit *edit)
{
    // Clamping alone would let NaN through, since its comparisons are all false.
    return std::isfinite(value) ? std::clamp(value, edit->MinValue(), edit->MaxValue()) : edit->MinValue();
}

} // namespace oi::tooldlg
