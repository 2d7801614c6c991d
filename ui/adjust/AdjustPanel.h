#pragma once
// The adjustment panel of the main window's column: the "Levels", "Light",
// "Color", "Tone" and "Contrast" groups and "Apply Permanently". It copies its
// controls into the adjustment worker and starts previews; the window hands it
// the group bodies to fill and a few hooks into the rest of the window.
#include "ui/adjust/AdjustPanelMapping.h"
#include "ui/adjust/ProcessingTypes.h"
#include "widgets/OIChart.h"
#include <QObject>
#include <functional>

class QComboBox;
class QPushButton;
class QToolButton;
class QWidget;
class TFImageUndo;
class THistogramLevels;
class TOICheckBox;
class TOISlider;
class TProcessingThread;
class TfrmAutoOptions;

class TAdjustPanel : public QObject
{
    Q_OBJECT
public:
    // The group bodies the controls go into (any may be the same widget).
    struct TBodies
    {
        QWidget *Apply = nullptr;
        QWidget *Levels = nullptr;
        QWidget *Light = nullptr;
        QWidget *Color = nullptr;
        QWidget *Tone = nullptr;
        QWidget *Contrast = nullptr;
    };
    TAdjustPanel(const TBodies &bodies, TProcessingThread *worker, TFImageUndo *image, QObject *parent = nullptr);
    ~TAdjustPanel() override;

    // ---- Hooks into the window ----
    // The float image's histogram (256 levels of red, green, blue counts), or null.
    using TBinsPtr = const float (*)[3];
    std::function<TBinsPtr()> StatisticsBins;
    // Lets a pending repaint of the display finish before the worker draws.
    std::function<void()> FlushPaint;
    // Enables or disables the image actions with the whole column. The
    // default switches the panel's own controls.
    std::function<void(bool)> SetImageActionsEnabled;
    // Rebuilds the display bitmaps after the image changed under them.
    std::function<void()> RebuildDisplay;
    // The status line.
    std::function<void(const QString &)> SetStatusText;
    // Shows the options dialog modally; returns its result (tests answer it).
    std::function<int(TfrmAutoOptions &)> ExecAutoOptions;
    // Called when Apply Permanently starts (true) and when its done message
    // has been handled (false).
    std::function<void(bool)> BusyChanged;

    // ---- Controls ----
    TOICheckBox *chkLevelsOn = nullptr;
    QComboBox *cmbLevelsChannel = nullptr;
    QToolButton *btnAutoLevels = nullptr;
    QToolButton *btnAutoColors = nullptr;
    QToolButton *btnAutoLevelsOptions = nullptr;
    QToolButton *btnResetLevels = nullptr;
    THistogramLevels *sdrHistogram = nullptr;

    TOICheckBox *chkBriConOn = nullptr;
    TOISlider *trkBrightness = nullptr;
    TOISlider *trkContrast = nullptr;
    TOISlider *trkExposure = nullptr;
    TOISlider *trkGamma = nullptr;
    TOISlider *trkBlackpoint = nullptr;
    QToolButton *btnResetLight = nullptr;

    TOICheckBox *chkColorOn = nullptr;
    TOISlider *trkSaturation = nullptr;
    TOISlider *trkHue = nullptr;
    TOISlider *trkTint = nullptr;
    TOISlider *trkColorTemp = nullptr;
    QToolButton *btnResetColor = nullptr;

    TOICheckBox *chkToneOn = nullptr;
    TOISlider *trkShadows = nullptr;
    TOISlider *trkDarks = nullptr;
    TOISlider *trkMids = nullptr;
    TOISlider *trkLights = nullptr;
    TOISlider *trkHighlights = nullptr;
    QToolButton *btnResetTone = nullptr;

    TOICheckBox *chkContrastOn = nullptr;
    TOISlider *trkContrastS = nullptr;
    TOISlider *trkContrastM = nullptr;
    TOISlider *trkContrastH = nullptr;
    QToolButton *btnResetContrast = nullptr;

    QPushButton *btnApply = nullptr;

    // ---- State ----
    TLevels FLevels;
    float FBlackClip = 1.0f;
    float FWhiteClip = 1.0f;
    TAutoMode FAutoMode = AM_PER_CHANNEL;
    int FHistogramMax = 2;
    TOIChartStyle FChartStyle = OICS_MIXED;
    bool AutoColor() const { return FAutoColor; }
    // True from "Apply Permanently" until its done message is handled.
    bool Busy() const { return FBusy; }

    // ---- Operations ----
    TAdjustPanelValues PanelValues() const;
    void UpdatePreview();
    void ResetLevels();
    void ResetBriConEx();
    void ResetColors();
    void ResetCurves();
    void ResetContrast();
    void ResetTone();
    void ResetAllAdjustments();
    // Redraws the histogram picture for the selected channel and places the
    // pointers at that channel's pair.
    void UpdateHistogramChart();
    void ApplyPermanently();
    // The handling of WM_ADJUST_APPLY_DONE (lParam -1: the apply failed).
    void AdjustmentsApplied(bool succeeded);
    // The handling of WM_ADJUST_PREVIEW_DONE with lParam -1.
    void PreviewFailed();
    // The worker is going away: from now on nothing is started.
    void DetachWorker() { FProcessingThread = nullptr; }

private:
    void CreateControls(const TBodies &bodies);
    void ConnectControls();
    void AutoButtonClicked(QToolButton *button);
    void ShowAutoOptions();
    void HistogramChanged();
    void SetAutoButtons();
    QList<QWidget *> AllControls() const;

    TProcessingThread *FProcessingThread;
    TFImageUndo *FImage;
    bool FAutoColor = false;
    bool FBusy = false;
};
