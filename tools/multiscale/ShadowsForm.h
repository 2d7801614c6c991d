#pragma once
// "Shadows and Highlights": six sliders (shadows, their tonal range,
// highlights, their tonal range, halo reduction, saturation) over a section
// preview of the section's own size.
//
// The frame's dialog-life worker variant: one TShadowsThread from show to
// close. Showing the dialog, or a click or drag end in either view, loads the
// section, blurs its colour planes and processes it (the blur's own pass,
// then one more with the values of that moment); a slider or a committed
// edit reruns only the pixel pass; OK loads, blurs and processes the whole
// image, writes it and closes.
#include "tools/common/SectionPreviewFrame.h"
#include "tools/multiscale/ShadowsThread.h"

class QSlider;
class TNumEdit;

class TfrmShadows : public TSectionPreviewFrame
{
    Q_OBJECT
public:
    explicit TfrmShadows(QWidget *AOwner = nullptr);
    ~TfrmShadows() override;

    QGroupBox *grpAdjustments = nullptr;
    QLabel *lblShadows = nullptr, *lblShadowsTR = nullptr, *lblHighlights = nullptr, *lblHighlightsTR = nullptr,
           *lblSmoothing = nullptr, *lblColorCorrection = nullptr;
    QSlider *trkShadows = nullptr, *trkShadowsTR = nullptr, *trkHighlights = nullptr, *trkHighlightsTR = nullptr,
            *trkSmoothing = nullptr, *trkColorCorrection = nullptr;
    TNumEdit *edtShadows = nullptr, *edtShadowsTR = nullptr, *edtHighlights = nullptr, *edtHighlightsTR = nullptr,
             *edtSmoothing = nullptr, *edtColorCorrection = nullptr;

    TShadowsThread *ShadowsThread() const { return static_cast<TShadowsThread *>(Worker()); }
    // The worker's settings from the edits (each clamped to its range).
    TShadowsSettings Settings() const;

protected:
    void InitialiseTool() override;
    void HandleProgressMessage(const oi::OIMessageEvent &Message) override;
    QList<QWidget *> ToolControlGroups() const override;
    std::unique_ptr<oi::job::PersistentWorkerBase> CreateDialogWorker() override;
    bool PrepareSectionJob(TDataContainerRGB &Source, bool Preview) override;
    bool PrepareProcessing(TDataContainerRGB &Source, bool Preview) override;

private:
    void CreateToolControls();
};
