#pragma once
// The non-destructive adjustment worker of the main window: it renders the
// float image through the adjustment tables into the display bitmap (the
// preview), or, on request, writes the adjusted values into the float image
// (the apply). It reports only through broadcast messages.
#include "core/WorkerThread.h"
#include "platform/Bitmap24.h"
#include "ui/adjust/AdjustTables.h"
#include "ui/adjust/ProcessingTypes.h"
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TProcessingThread : public oi::WorkerThread
{
public:
    TProcessingThread();
    ~TProcessingThread() override;

    // Hands over a complete parameter set. With Preview true it becomes the
    // newest preview request; with Preview false it is an apply request, kept
    // apart so that a later preview request cannot turn it back into a
    // preview. Call Start afterwards.
    void SetParameters(const TAdjustParameters &parameters);
    // The newest preview parameter set.
    TAdjustParameters Parameters() const;
    bool ApplyPending() const;

    // The display bitmap the preview writes and the unadjusted one beside it
    // (not read). Given again whenever the image container rebuilds them.
    void SetBitmaps(oi::Bitmap24Ptr dest, oi::Bitmap24Ptr source);
    oi::Bitmap24Ptr Dest() const;
    oi::Bitmap24Ptr Source() const;

    // Set with every new parameter set; a running preview restarts on it once
    // it is past its first 1000 rows.
    std::atomic<bool> Changed{false};

    // For tests: called on the worker thread after each row is finished
    // (row index, true for an apply).
    void SetRowHook(std::function<void(int row, bool apply)> hook);

protected:
    void RunJob() override;
    void LoopEnded() override;

private:
    struct TRunInput
    {
        TAdjustParameters params;
        oi::Bitmap24Ptr dest;
    };
    TRunInput TakePreviewInput();
    void RenderPreview(TRunInput input);
    void ApplyAdjustments(TRunInput input);
    void RowDone(int row, bool apply);

    mutable std::mutex m_lock; // guards everything below up to the tables
    TAdjustParameters m_preview;
    TAdjustParameters m_apply;
    bool m_applyPending = false;
    uint64_t m_previewSeq = 0;
    uint64_t m_applySeq = 0;
    uint64_t m_seq = 0;
    oi::Bitmap24Ptr m_dest;
    oi::Bitmap24Ptr m_source;
    std::function<void(int, bool)> m_rowHook;

    std::unique_ptr<TAdjustTables> m_tables; // the worker thread's alone
};
