/*
 * Builds the Super Contrast controls and turns their values into worker parameters. The
 * constructor creates two groups of label, slider and edit rows, then pairs each slider with its
 * edit and chooses what a drag triggers. The frame asks for work through HandOver, which packs the
 * task, the source and the current edit values into one parameter set for the worker. The
 * structure size travels apart from Settings because it shapes the layers, not the pixel pass.
 */
#include "tools/multiscale/SuperContrastFormMS.h"

#include "widgets/NumEdit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QSlider>
#include <QVBoxLayout>

using oi::tooldlg::SettingRow;

TfrmSuperContrast::TfrmSuperContrast(QWidget *AOwner)
    : TToneMapDialogFrame(AOwner, QStringLiteral("frmSuperContrast"), QStringLiteral("Super Contrast"), QSize(823, 630),
                          QStringLiteral("Super contrast failed. See the log for details."))
{
    grpContrast = AddSettingsGroup(
        "grpContrast", QStringLiteral("Contrast Adjustments"),
        {SettingRow{lblContrastShadows, trkContrastShadows, edtContrastShadows, "ContrastShadows",
                    "Contrast - Shadows", -100, 100, 10, 0, -100, 100, 1, 0},
         SettingRow{lblContrastMidtones, trkContrastMidtones, edtContrastMidtones, "ContrastMidtones",
                    "Contrast - Midtones", -100, 100, 10, 0, -100, 100, 1, 0},
         SettingRow{lblContrastHighlights, trkContrastHighlights, edtContrastHighlights, "ContrastHighlights",
                    "Contrast - Highlights", -100, 100, 10, 0, -100, 100, 1, 0}});
    grpSharpening = AddSettingsGroup(
        "grpSharpening", QStringLiteral("Sharpening and Color Adjustments"),
        {SettingRow{lblD1, trkD1, edtD1, "D1", "Structure Sharpness", 0, 100, 5, 0, 0, 100, 1, 0},
         SettingRow{lblD1Size, trkD1Size, edtD1Size, "D1Size", "Structure Size", 0, 100, 5, 50, 0, 100, 1, 50},
         SettingRow{lblEdge, trkEdge, edtEdge, "Edge", "Edge Sharpness", 0, 100, 5, 0, 0, 100, 1, 0},
         SettingRow{lblVibrance, trkVibrance, edtVibrance, "Vibrance", "Vibrance", -100, 100, 10, 0, -100, 100, 1, 0}});
    chkSuppressHalos = new QCheckBox(QStringLiteral("Suppress Halos"), grpSharpening);
    chkSuppressHalos->setObjectName(QStringLiteral("chkSuppressHalos"));
    chkSuppressHalos->setChecked(true);
    GroupLayout(grpSharpening)->addWidget(chkSuppressHalos);
    FinishColumn();

    // The pairs copy the pointers as they are now, so this loop must come after the
    // AddSettingsGroup calls; before them the members are still null.
    for (auto [track, edit] : {std::pair{trkContrastShadows, edtContrastShadows},
                               std::pair{trkContrastMidtones, edtContrastMidtones},
                               std::pair{trkContrastHighlights, edtContrastHighlights}, std::pair{trkD1, edtD1},
                               std::pair{trkEdge, edtEdge}, std::pair{trkVibrance, edtVibrance}})
        PairSetting(track, edit, TTrackRun::PreviewWhileDragging);
    // The structure size is used only by the layers.
    PairSetting(trkD1Size, edtD1Size, TTrackRun::LayersAtRelease);
    // Qt emits clicked only for user action, not for setChecked, so setting the box from code
    // starts no processing. The setting affects only the pixel formula, so the layers can stay.
    connect(chkSuppressHalos, &QCheckBox::clicked, this, [this] {
        if (!Closing())
            RequestProcessing();
    });
}

TfrmSuperContrast::~TfrmSuperContrast() = default;

// Values stay in slider units; the worker's side does the scaling. The structure size is left out
// on purpose, since a change to it needs new layers.
TSuperContrastSettings TfrmSuperContrast::Settings() const
{
    TSuperContrastSettings s;
    s.ContrastShadows = static_cast<float>(edtContrastShadows->FloatValue());
    s.ContrastMidtones = static_cast<float>(edtContrastMidtones->FloatValue());
    s.ContrastHighlights = static_cast<float>(edtContrastHighlights->FloatValue());
    s.Detail1 = static_cast<float>(edtD1->FloatValue());
    s.Edge1 = static_cast<float>(edtEdge->FloatValue());
    s.Vibrance = static_cast<float>(edtVibrance->FloatValue());
    s.SuppressHalos = chkSuppressHalos->isChecked();
    return s;
}

QList<QWidget *> TfrmSuperContrast::ToolControlGroups() const
{
    return {grpContrast, grpSharpening};
}

std::unique_ptr<oi::job::PersistentWorkerBase> TfrmSuperContrast::CreateDialogWorker()
{
    return std::make_unique<TSuperContrastThread>();
}

// Only stores the parameters and does not start a job. They hold the address of Source, so the
// container must stay alive until the job is done with it.
bool TfrmSuperContrast::HandOver(TToneMapProcess Task, TDataContainerRGB &Source, bool Preview)
{
    TSuperContrastThread *w = SuperContrastThread();
    // Without a worker nothing is handed over, and false tells the caller so.
    if (!w)
        return false;
    TSuperContrastParams p;
    p.Task = Task;
    p.Preview = Preview;
    p.Source = &Source;
    p.DetailSize = static_cast<float>(edtD1Size->FloatValue());
    // Constant 20 becomes a Gaussian width of 20 / 20 = 1 for the fine base.
    p.EdgeSize = kEdgeSize;
    p.Settings = Settings();
    w->SetParameters(p);
    return true;
}
