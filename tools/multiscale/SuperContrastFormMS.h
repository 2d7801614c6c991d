#pragma once
// "Super Contrast": three tonal contrasts, structure and edge sharpness,
// vibrance, the structure size and "Suppress Halos" over a section preview,
// in the tone-mapping dialog's shape. The contrast, sharpness and vibrance
// tracks preview while they are dragged (and once more at the release);
// "Structure Size" computes the section's layers again when its thumb is let
// go; OK computes the whole image's layers, processes it in place, writes the
// image and closes.
#include "tools/multiscale/SuperContrastThreadMS.h"
#include "tools/multiscale/ToneMapDialog.h"

class QCheckBox;

class TfrmSuperContrast : public TToneMapDialogFrame
{
    Q_OBJECT
public:
    explicit TfrmSuperContrast(QWidget *AOwner = nullptr);
    ~TfrmSuperContrast() override;

    QGroupBox *grpContrast = nullptr;
    QLabel *lblContrastShadows = nullptr;
    QSlider *trkContrastShadows = nullptr;
    TNumEdit *edtContrastShadows = nullptr;
    QLabel *lblContrastMidtones = nullptr;
    QSlider *trkContrastMidtones = nullptr;
    TNumEdit *edtContrastMidtones = nullptr;
    QLabel *lblContrastHighlights = nullptr;
    QSlider *trkContrastHighlights = nullptr;
    TNumEdit *edtContrastHighlights = nullptr;
    QGroupBox *grpSharpening = nullptr;
    QLabel *lblD1 = nullptr;
    QSlider *trkD1 = nullptr;
    TNumEdit *edtD1 = nullptr;
    QLabel *lblD1Size = nullptr;
    QSlider *trkD1Size = nullptr;
    TNumEdit *edtD1Size = nullptr;
    QLabel *lblEdge = nullptr;
    QSlider *trkEdge = nullptr;
    TNumEdit *edtEdge = nullptr;
    QLabel *lblVibrance = nullptr;
    QSlider *trkVibrance = nullptr;
    TNumEdit *edtVibrance = nullptr;
    QCheckBox *chkSuppressHalos = nullptr;

    // The fine base's width x 20, always this value.
    static constexpr float kEdgeSize = 20.0f;

    // The settings as the worker receives them: the edits' values unchanged.
    TSuperContrastSettings Settings() const;
    TSuperContrastThread *SuperContrastThread() const { return static_cast<TSuperContrastThread *>(Worker()); }

protected:
    QList<QWidget *> ToolControlGroups() const override;
    std::unique_ptr<oi::job::PersistentWorkerBase> CreateDialogWorker() override;
    bool HandOver(TToneMapProcess Task, TDataContainerRGB &Source, bool Preview) override;
};
