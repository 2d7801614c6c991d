/*
 * Builds the dialog's controls, passes their values to the worker and follows the worker's
 * messages to decide what the user may touch. The constructor leaves the settings, OK and Cancel
 * disabled; the layers-ready message enables them all, while a failed calculation enables Cancel
 * alone. After that a slider or checkbox change asks for a preview, and HandOver collects the
 * values through Parameters. Tracks, Edits and the Sharpening array share one index order, finest
 * detail first, so a change of order in one needs the same change in the others.
 */
#include "tools/multiscale/WaveletSharpenForm.h"
#include "core/Logging.h"
#include "tools/common/ToolControls.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace oi::tooldlg;

TfrmWaveletSharpen::TfrmWaveletSharpen(QWidget *AOwner)
    : TInPlaceToolDialogFor(AOwner, {QStringLiteral("Wavelet Sharpen"), QSize(289, 411), oi::WM_WAVELET_SHARPEN_DONE,
                                  oi::inplace::TShowStart::PrepareOnly})
{
    grpSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grpSettings->setObjectName(QStringLiteral("grpSettings"));
    auto *grid = new QGridLayout(grpSettings);
    int row = addSettingRows(
        grid, grpSettings,
        {{lblVerySmallDetail, trkVerySmallDetail, edtVerySmallDetail, "VerySmallDetail", "Very small detail", 0, 100,
          5, 0, 0.0, 100.0, 1.0, 0.0},
         {lblSmallDetail, trkSmallDetail, edtSmallDetail, "SmallDetail", "Small detail", 0, 100, 5, 0, 0.0, 100.0,
          1.0, 0.0},
         {lblMediumDetail, trkMediumDetail, edtMediumDetail, "MediumDetail", "Medium detail", 0, 100, 5, 0, 0.0,
          100.0, 1.0, 0.0},
         {lblLargeDetail, trkLargeDetail, edtLargeDetail, "LargeDetail", "Large detail", 0, 100, 5, 0, 0.0, 100.0,
          1.0, 0.0},
         {lblVeryLargeDetail, trkVeryLargeDetail, edtVeryLargeDetail, "VeryLargeDetail", "Very large detail", 0, 100,
          5, 0, 0.0, 100.0, 1.0, 0.0}});
    chkSuppressHalos = new QCheckBox(QStringLiteral("Suppress halos"), grpSettings);
    chkSuppressHalos->setObjectName(QStringLiteral("chkSuppressHalos"));
    chkSuppressHalos->setChecked(true);
    btnReset = new QPushButton(QStringLiteral("Reset"), grpSettings);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    pgbProgress = new QProgressBar(grpSettings);
    pgbProgress->setObjectName(QStringLiteral("pgbProgress"));
    pgbProgress->setRange(0, 100);
    pgbProgress->setValue(0);
    grid->addWidget(chkSuppressHalos, row, 0);
    grid->addWidget(btnReset, row, 1);
    grid->addWidget(pgbProgress, row + 1, 0, 1, 2);
    Body()->addWidget(grpSettings);

    for (int k = 0; k < 5; ++k) {
        pairTrackAndEdit(this, Tracks()[k], Edits()[k], TEditCommit::RunsTrackHandler);
        connect(Tracks()[k], &QSlider::valueChanged, this, [this] { UpdatePreview(); });
    }
    // clicked, unlike toggled, is not emitted by setChecked, so setting the box from code starts
    // no preview.
    connect(chkSuppressHalos, &QCheckBox::clicked, this, [this] { UpdatePreview(); });
    // No preview is requested here: each slider that leaves a non-zero value emits valueChanged,
    // and one already at 0 emits nothing. Suppress halos keeps its state.
    connect(btnReset, &QPushButton::clicked, this, [this] {
        for (QSlider *t : Tracks())
            t->setValue(0);
    });

    // While the layers are computed: nothing to set, nothing to cancel.
    SetSettingsEnabled(false);
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
}

std::array<QSlider *, 5> TfrmWaveletSharpen::Tracks() const
{
    return {trkVerySmallDetail, trkSmallDetail, trkMediumDetail, trkLargeDetail, trkVeryLargeDetail};
}

std::array<TNumEdit *, 5> TfrmWaveletSharpen::Edits() const
{
    return {edtVerySmallDetail, edtSmallDetail, edtMediumDetail, edtLargeDetail, edtVeryLargeDetail};
}

// The children are switched one by one as well as the group, so a child disabled explicitly comes
// back too; enabling the group alone would leave it disabled.
void TfrmWaveletSharpen::SetSettingsEnabled(bool Enabled)
{
    grpSettings->setEnabled(Enabled);
    for (QWidget *w : grpSettings->findChildren<QWidget *>())
        w->setEnabled(Enabled);
}

TWaveletSharpenParams TfrmWaveletSharpen::Parameters() const
{
    TWaveletSharpenParams p;
    for (int k = 0; k < 5; ++k)
        p.Sharpening[k] = static_cast<float>(Edits()[k]->FloatValue());
    p.SuppressHalos = chkSuppressHalos->isChecked();
    return p;
}

// Refuses until the layers exist, because a run started without them would end in the exception
// thrown by PrepareRun.
bool TfrmWaveletSharpen::HandOver(bool Preview)
{
    auto *w = Worker<TWaveletSharpenThread>();
    if (!w->WaveletsReady())
        return false;
    return w->HandOver(Parameters(), Preview);
}

bool TfrmWaveletSharpen::HandleToolMessage(const oi::OIMessageEvent &m)
{
    switch (m.msg) {
    case oi::WM_WAVELET_PROGRESS:
        pgbProgress->setValue(static_cast<int>(m.wParam));
        return true;
    case oi::WM_WAVELET_LAYERS_READY:
        SetSettingsEnabled(true);
        btnOK->setEnabled(true);
        btnCancel->setEnabled(true);
        pgbProgress->hide();
        return true;
    case oi::WM_WAVELET_THREAD_EXIT:
        // Only a failed layer calculation ends the worker while the dialog
        // is open (the loop's own end posts the message again).
        if (FLayersFailed)
            return true;
        // Set before the box opens, so an exit message handled while the box is up returns early
        // instead of opening a second one. OK and the settings stay disabled, as there is nothing
        // to sharpen from.
        FLayersFailed = true;
        ShowErrorBox(QStringLiteral("The wavelet layers could not be computed: not enough memory."));
        btnCancel->setEnabled(true);
        return true;
    default:
        return false;
    }
}

void TfrmWaveletSharpen::keyPressEvent(QKeyEvent *e)
{
    // Esc is the Cancel button's key: nothing while that button is disabled.
    if (e->key() == Qt::Key_Escape && !btnCancel->isEnabled()) {
        // Accepting the event ends it here; passed on, Esc would reach the base dialog's own
        // handling while the layers are still being computed.
        e->accept();
        return;
    }
    TInPlaceToolDialog::keyPressEvent(e);
}
