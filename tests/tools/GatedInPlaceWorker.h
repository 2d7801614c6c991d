#pragma once
// A real in-place worker whose full run is held on a latch: the rows up to
// HoldAfterRow run (so their progress is posted), every later block of rows
// waits while Gate is closed, until the test opens it or the worker is
// stopped. Previews are never held. A test that needs a full run in progress
// closes the gate and knows the run cannot end before it says so, whatever
// the machine's speed or core count.
#include "common/Latch.h"
#include "tools/common/InPlaceToolDialog.h"
#include "tools/common/InPlaceWorker.h"

#include <atomic>
#include <limits>
#include <memory>

namespace oitest {

// The gate of a held worker, whatever the tool.
class RunGate
{
public:
    // Const because the blocks of rows are computed through a const hook.
    mutable Latch Gate;
    // Blocks that start after this row are held; set before the full run.
    std::atomic<int> HoldAfterRow{0};
    // Blocks of the full run that reached the gate.
    int HeldBlocks() const { return m_held.load(); }
    // The first row of the lowest block that reached the gate (INT_MAX while
    // none has): no row from it on is done before the gate opens.
    int FirstHeldRow() const { return m_firstHeld.load(); }

protected:
    void NoteHeld(int Row) const
    {
        ++m_held;
        int seen = m_firstHeld.load();
        while (Row < seen && !m_firstHeld.compare_exchange_weak(seen, Row)) {
        }
    }
    mutable std::atomic<int> m_held{0};
    mutable std::atomic<int> m_firstHeld{std::numeric_limits<int>::max()};
};

// The gate of a dialog's worker, or null when it has no gated one.
inline RunGate *runGate(const oi::inplace::TInPlaceToolDialog &Dialog)
{
    return dynamic_cast<RunGate *>(Dialog.WorkerBase());
}

template <class Worker> class GatedInPlaceWorker : public Worker, public RunGate
{
public:
    using Worker::Worker;
    ~GatedInPlaceWorker() override { this->Shutdown(); }

protected:
    void PrepareRun(oi::inplace::TRunKind Kind) override
    {
        m_full = Kind == oi::inplace::TRunKind::Full;
        Worker::PrepareRun(Kind);
    }
    void ComputeRows(int y0, int y1, int x0, int x1, const oi::inplace::TRowTarget &Target) const override
    {
        if (m_full.load() && y0 > HoldAfterRow.load()) {
            NoteHeld(y0);
            Gate.Pass(*this);
        }
        Worker::ComputeRows(y0, y1, x0, x1, Target);
    }

private:
    std::atomic<bool> m_full{false};
};

// A tool's real dialog whose worker is the gated one, its gate closed from
// the start and holding the rows after HoldAfterRow.
template <class Dialog, class Worker> class GatedInPlaceDialog : public Dialog
{
public:
    explicit GatedInPlaceDialog(int HoldAfterRow, QWidget *Owner = nullptr) : Dialog(Owner), m_holdAfter(HoldAfterRow)
    {
    }
protected:
    std::unique_ptr<oi::inplace::TInPlaceWorkerBase> CreateWorker() override
    {
        auto w = std::make_unique<GatedInPlaceWorker<Worker>>();
        w->HoldAfterRow = m_holdAfter;
        w->Gate.Close();
        return w;
    }

private:
    const int m_holdAfter;
};

} // namespace oitest
