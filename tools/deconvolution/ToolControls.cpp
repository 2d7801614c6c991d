/*
 * Builds the groups of widgets that dialogs share, reads them back and draws the kernel picture.
 * The builders give each widget a parent, which owns it, and an object name derived from the
 * setting or box. Button ids double as item indexes, so the functions that build, read and set a
 * radio list depend on the same numbering.
 */
#include "tools/deconvolution/ToolControls.h"
#include "core/PSF.h"
#include "core/PSFDataContainer.h"
#include "platform/Rounding.h"
#include "ui/controls/NumEdit.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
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
        // The row is const, but its first three members are references, so these assignments fill
        // the caller's own pointers.
        r.Label = new QLabel(QString::fromLatin1(r.Caption), parent);
        r.Label->setObjectName(r.LabelName ? QString::fromLatin1(r.LabelName) : QStringLiteral("lbl") + name);
        r.Track = trackBar(parent, ("trk" + name).toLatin1().constData(), r.TrackMin, r.TrackMax, r.Ticks, r.Position);
        r.Edit = numEdit(parent, ("edt" + name).toLatin1().constData(), r.EditMin, r.EditMax, r.Step, r.Value);
        grid->addWidget(r.Label, 2 * row, 0, 1, 2);
        grid->addWidget(r.Track, 2 * row + 1, 0);
        grid->addWidget(r.Edit, 2 * row + 1, 1);
        ++row;
    }
    // Three settings occupy grid rows 0 to 5 and return 6.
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
        // The explicit id matters: ids that Qt assigns itself are negative and could not serve as
        // indexes.
        g->addButton(r, i);
        l->addWidget(r);
        if (i == selected)
            r->setChecked(true);
    }
    return g;
}

int checkedIndex(const QButtonGroup *group)
{
    // Qt reports -1 when nothing is checked, so callers cannot tell that from item 0.
    return std::max(0, group->checkedId());
}

bool checkItem(QButtonGroup *group, int index)
{
    QAbstractButton *b = group->button(index);
    if (!b)
        return false;
    // Emits toggled but not clicked, so a caller that refreshes on clicks must do so itself.
    b->setChecked(true);
    return true;
}

QLabel *kernelPicture(QWidget *parent, QBoxLayout *row)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("pnlPSF"));
    panel->setFixedSize(100, 100);
    auto *img = new QLabel(panel);
    img->setObjectName(QStringLiteral("imgPSF"));
    img->setGeometry(0, 0, 100, 100);
    row->addWidget(panel, 0, Qt::AlignVCenter);
    return img;
}

oi::Bitmap24Ptr kernelPreview(TPSFType type, double size, double angle, int side)
{
    const float w = static_cast<float>(size);
    switch (type) {
    case PSF_GAUSSIAN: return CreateGaussianPSFPreview(side, side, w);
    case PSF_EXPONENTIAL: return CreateExponentialPSFPreview(side, side, w);
    case PSF_LORENTZIAN: return CreateLorentzianPSFPreview(side, side, w);
    case PSF_CAUCHY: return CreateCauchyPSFPreview(side, side, w);
    case PSF_OUTOFFOCUS: return CreateOutOfFocusPSFPreview(side, side, oi::roundHalfEven32(size));
    case PSF_MOTION:
        // Halves go to even: size 2.5 gives 12.5 and a line of 12.
        return CreateMotionBlurPSFPreview(side, side, oi::roundHalfEven32(5.0 * size), static_cast<float>(angle));
    default: return nullptr;
    }
}

void showPicture(QLabel *label, const oi::Bitmap24Ptr &picture)
{
    // The empty pixmap clears a picture shown earlier.
    label->setPixmap(picture ? QPixmap::fromImage(picture->toImage()) : QPixmap());
}

void setEnabledAll(std::initializer_list<QWidget *> controls, bool enabled)
{
    for (QWidget *w : controls)
        w->setEnabled(enabled);
}

double limitToEdit(double value, const TNumEdit *edit)
{
    // Tested first because clamp would return NaN unchanged; positive infinity also lands on the
    // minimum.
    return std::isfinite(value) ? std::clamp(value, edit->MinValue(), edit->MaxValue()) : edit->MinValue();
}

} // namespace oi::tooldlg
