/*
 * Supplies the shared tone-mapping dialog with five settings, their groups and a worker. Track
 * moves end up in the edits, Settings() turns the edits into worker units, and HandOver packs them
 * with the task and the section to work on. Gamma alone runs on a logarithmic track, through a
 * pair of functions that undo each other up to rounding.
 */
#include "tools/multiscale/ToneMapMSForm.h"

#include "platform/Rounding.h"
#include "widgets/NumEdit.h"

#include <QGroupBox>
#include <QSlider>
#include <cmath>

using oi::tooldlg::SettingRow;

TfrmMSToneMapping::TfrmMSToneMapping(QWidget *AOwner)
    : TToneMapDialogFrame(AOwner, QStringLiteral("frmMSToneMapping"), QStringLiteral("Tone Mapping"), QSize(810, 605),
                          QStringLiteral("Tone mapping failed. See the log for details."))
{
    // The black point's track starts where its edit does (1), the value the
    // first preview uses.
    grpSettings = AddSettingsGroup(
        "grpSettings", QStringLiteral("Settings"),
        {SettingRow{lblExposure, trkExposure, edtExposure, "Exposure", "Exposure", -1000, 1000, 100, 0, -1000, 1000, 1, 0},
         SettingRow{lblGamma, trkGamma, edtGamma, "Gamma", "Gamma", 0, 2000, 100, 1000, 0.01, 10, 1, 1},
         SettingRow{lblSaturation, trkSaturation, edtSaturation, "Saturation", "Saturation", -100, 100, 10, 0, -100, 100, 1, 0},
         SettingRow{lblD1, trkD1, edtD1, "D1", "Sharpness", 0, 100, 5, 1, 0, 100, 1, 1},
         SettingRow{lblBlackpoint, trkBlackpoint, edtBlackpoint, "Blackpoint", "Black Point", -100, 100, 10, 1, -100, 100, 1, 1}});
    FinishColumn();

    for (auto [track, edit] : {std::pair{trkExposure, edtExposure}, std::pair{trkSaturation, edtSaturation},
                               std::pair{trkD1, edtD1}, std::pair{trkBlackpoint, edtBlackpoint}})
        PairSetting(track, edit, TTrackRun::PreviewAtRelease);
    // Both mappings must be passed together, since an edit of 1 has to meet position 1000 and not
    // position 1.
    PairSetting(trkGamma, edtGamma, TTrackRun::PreviewAtRelease, GammaOfPosition, PositionOfGamma);
}

TfrmMSToneMapping::~TfrmMSToneMapping() = default;

double TfrmMSToneMapping::GammaOfPosition(int Position)
{
    return std::pow(10.0, Position / 1000.0) / 10.0;
}

int TfrmMSToneMapping::PositionOfGamma(double Gamma)
{
    // Written as a negation so that NaN also ends at 0 and the logarithm sees no zero or negative
    // value. Otherwise a gamma of 2 gives 1000 log10(20) = 1301.03, so position 1301, which writes
    // about 1.9999 back into the edit.
    if (!(Gamma >= 0.1))
        return 0;
    return oi::roundHalfEven32(1000.0 * std::log10(10.0 * Gamma));
}

TToneMapSettings TfrmMSToneMapping::Settings() const
{
    TToneMapSettings s;
    s.Exposure = static_cast<float>(edtExposure->FloatValue());
    s.Gamma = static_cast<float>(edtGamma->FloatValue());
    s.Saturation = static_cast<float>(edtSaturation->FloatValue());
    s.Detail1 = static_cast<float>(edtD1->FloatValue());
    // The edit is in percent: its starting value 1 reaches the worker as 0.01.
    s.Blackpoint = static_cast<float>(edtBlackpoint->FloatValue() / 100.0);
    return s;
}

QList<QWidget *> TfrmMSToneMapping::ToolControlGroups() const
{
    return {grpSettings};
}

std::unique_ptr<oi::job::PersistentWorkerBase> TfrmMSToneMapping::CreateDialogWorker()
{
    return std::make_unique<TToneMapMSThread>(ImageContainer);
}

bool TfrmMSToneMapping::HandOver(TToneMapProcess Task, TDataContainerRGB &Source, bool Preview)
{
    TToneMapMSThread *w = ToneMapThread();
    if (!w)
        return false;
    TToneMapMSParams p;
    p.Task = Task;
    p.Preview = Preview;
    // Only the address is handed over, so the container has to outlive the job that reads it.
    p.Source = &Source;
    p.Settings = Settings();
    w->SetParameters(p);
    return true;
}
