#pragma once
// "Multiscale Sharpen": five detail sliders (very small to very large),
// "Halo Reduction" and the "Separation Filter" over a 500 x 500 section
// preview, with a "Status" group.
//
// The frame's dialog-life worker variant: one TMultiscaleSharpenThread from
// show to close. Showing the dialog, a click or drag end in either view, or
// another "Separation Filter" runs the layer run on the section and then a
// preview pass; a detail or halo slider only runs the pass; OK runs the layer
// run on the whole image, then the final pass, writes the image and closes.
// The edits have no handlers of their own: a typed value takes effect with
// the next pass.
#include "tools/common/SectionPreviewFrame.h"
#include "tools/multiscale/MultiscaleSharpenThread.h"

class QComboBox;
class QSlider;
class TNumEdit;

class TfrmMultiscaleSharpen : public TSectionPreviewFrame
{
    Q_OBJECT
public:
    explicit TfrmMultiscaleSharpen(QWidget *AOwner = nullptr);
    ~TfrmMultiscaleSharpen() override;

    QGroupBox *grpAdjustments = nullptr;
    QLabel *lblD1 = nullptr, *lblD2 = nullptr, *lblD3 = nullptr, *lblD4 = nullptr, *lblD5 = nullptr,
           *lblHalo = nullptr, *lblFilter = nullptr;
    QSlider *trkD1 = nullptr, *trkD2 = nullptr, *trkD3 = nullptr, *trkD4 = nullptr, *trkD5 = nullptr,
            *trkHalo = nullptr;
    TNumEdit *edtD1 = nullptr, *edtD2 = nullptr, *edtD3 = nullptr, *edtD4 = nullptr, *edtD5 = nullptr,
             *edtHalo = nullptr;
    QComboBox *cmbFilter = nullptr;
    QPushButton *btnReset = nullptr;

    TMultiscaleSharpenThread *SharpenThread() const { return static_cast<TMultiscaleSharpenThread *>(Worker()); }
    // The pass's settings from the edits (D = value / 50, Halo = 100 - value).
    TMSSSettings PassSettings() const;

protected:
    void InitialiseTool() override;
    void HandleProgressMessage(const oi::OIMessageEvent &Message) override;
    void JobMessageHandled() override;
    QList<QWidget *> ToolControlGroups() const override;
    std::unique_ptr<oi::job::PersistentWorkerBase> CreateDialogWorker() override;
    bool PrepareSectionJob(TDataContainerRGB &Source, bool Preview) override;
    bool PrepareProcessing(TDataContainerRGB &Source, bool Preview) override;

private:
    void CreateToolControls();
    void btnResetClick();
};
