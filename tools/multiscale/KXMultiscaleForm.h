#pragma once
// "Multiscale Contrast": three detail sliders (small, medium, large) that edit
// one of four tonal ranges at a time ("Global" writes all four), a strength
// and "Protect edges", presets in op2 files, over a section preview.
//
// The frame's dialog-life worker variant: one TKXMultiscaleThread from show
// to close. Showing the dialog, or a click or drag end in either view, runs
// the layer job on the section and then a preview processing; a slider, a
// committed edit, the check box, "Reset All Adjustments" or a preset only
// recombine the layers; OK runs the layer job on the whole image, then the
// full processing, writes the image and closes.
#include "tools/common/SectionPreviewFrame.h"
#include "core/PresetsHelper.h"
#include "tools/multiscale/KXMultiscaleThread.h"

class QButtonGroup;
class QCheckBox;
class QSlider;
class QToolButton;
class TNumEdit;

class TfrmKXMultiscaleContrast : public TSectionPreviewFrame
{
    Q_OBJECT
public:
    explicit TfrmKXMultiscaleContrast(QWidget *AOwner = nullptr);
    ~TfrmKXMultiscaleContrast() override;

    QGroupBox *grpAdjustments = nullptr;
    QToolButton *btnGlobal = nullptr;
    QToolButton *btnShadows = nullptr;
    QToolButton *btnMidtones = nullptr;
    QToolButton *btnHighlights = nullptr;
    QLabel *lblD1G = nullptr;
    QLabel *lblD2G = nullptr;
    QLabel *lblD3G = nullptr;
    QSlider *trkD1G = nullptr;
    QSlider *trkD2G = nullptr;
    QSlider *trkD3G = nullptr;
    TNumEdit *edtD1G = nullptr;
    TNumEdit *edtD2G = nullptr;
    TNumEdit *edtD3G = nullptr;
    QPushButton *btnReset = nullptr;
    QGroupBox *grpSettings = nullptr;
    QLabel *lblStrength = nullptr;
    QSlider *trkStrength = nullptr;
    TNumEdit *edtStrength = nullptr;
    QCheckBox *chkProtectEdges = nullptr;

    // The detail values of the four ranges.
    const TProcessingType &ProcessingType() const { return FType; }
    TProcessingRange RangeShown() const;
    bool PreviewEnabled() const { return FPreviewEnabled; }
    TKXMultiscaleThread *WaveletThread() const { return static_cast<TKXMultiscaleThread *>(Worker()); }

    // Writes the three edits into the range whose button is down (all four
    // for "Global").
    void StoreSliderValues();
    // Shows the chosen range's values on the tracks without a preview.
    void ShowRangeValues();
    void RunPreviewProcessing();

protected:
    void InitialiseTool() override;
    void HandleProgressMessage(const oi::OIMessageEvent &Message) override;
    QList<QWidget *> ToolControlGroups() const override;
    std::unique_ptr<oi::job::PersistentWorkerBase> CreateDialogWorker() override;
    bool PrepareSectionJob(TDataContainerRGB &Source, bool Preview) override;
    bool PrepareProcessing(TDataContainerRGB &Source, bool Preview) override;
    QString PresetFolderName() const override;
    QStringList ListPresets(QStringList &Files) override;
    void ApplyDefaultPreset() override;
    bool ApplyPresetFile(const QString &FileName) override;
    QString SavePresetFile(const QString &FileName, const QString &Name) override;

private:
    void CreateToolControls();
    void SettingTouched();
    void btnResetClick();
    void ApplyValues(const TMultiscalePreset &Preset);

    TProcessingType FType;
    bool FPreviewEnabled = false;
    QButtonGroup *FRangeButtons = nullptr;
};
