#pragma once
// "Unsharp Mask": strength and radius, previewed in the main window from the
// first visible row. The luminance is copied once when the dialog opens; a
// radius change shows the wait cursor (one override, never stacked) until
// the worker's new blur is ready. OK runs in place without progress; the
// track bars stay enabled, and after OK a change hands nothing over.
#include "tools/common/InPlaceToolDialog.h"
#include "tools/filters/UnsharpMaskThread.h"

class QGroupBox;
class QLabel;
class QSlider;
class TNumEdit;

class TfrmUnsharpMask : public oi::inplace::TInPlaceToolDialog
{
public:
    explicit TfrmUnsharpMask(QWidget *AOwner = nullptr);
    ~TfrmUnsharpMask() override;

    QGroupBox *grpSettings = nullptr;
    QLabel *lblStrength = nullptr;
    QSlider *trkStrength = nullptr;
    TNumEdit *edtStrength = nullptr;
    QLabel *lblRadius = nullptr;
    QSlider *trkRadius = nullptr;
    TNumEdit *edtRadius = nullptr;

    TUnsharpMaskParams Parameters() const;
    // The dialog holds the wait cursor (a blur is on its way).
    bool WaitCursorShown() const { return FWaitCursor; }

    void done(int r) override;

protected:
    std::unique_ptr<oi::inplace::TInPlaceWorkerBase> CreateWorker() override;
    bool HandOver(bool Preview) override;
    bool HandleToolMessage(const oi::OIMessageEvent &Message) override;

private:
    void RadiusChanged();
    void RemoveWaitCursor();

    uint64_t FBlurRequests = 0;
    bool FWaitCursor = false;
};
