#pragma once
// A fake in-place tool for the skeleton's tests: it adds Params().Add to every
// channel, counts its row calls per run kind, can hold the worker at a chosen
// row until the test lets it go, and posts a marker message per preview row
// so the order of rows and repaints can be read from the message stream.
#include "common/ImageFill.h"
#include "platform/Messaging.h"
#include "tools/common/InPlaceWorker.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace oitest {

constexpr uint32_t kRowMarker = oi::WM_APP + 500;
constexpr uint32_t kPreviewEndMarker = oi::WM_APP + 502;
constexpr uint32_t kLoopEndMarker = oi::WM_APP + 503;

struct FakeParams
{
    float Add = 0.0f;
    int Tag = 0;
};

struct FakeOptions
{
    int RedrawEvery = 250;
    bool StopsBetweenRows = true;
    bool ThroughContainer = false;
    int ProgressStep = 0; // 0: no progress; else progress::atRows with this step
    bool MarkRows = false;
    bool FailFullPrepare = false;
    bool FailPrepareOnce = false;
    int FailFullRow = -1; // a full run throws at this row
};

class FakeInPlaceTool : public oi::inplace::TInPlaceWorker<FakeParams>
{
public:
    FakeInPlaceTool(int Height, FakeOptions Options)
        : TInPlaceWorker(oi::inplace::TInPlaceSetup{"Fake In Place", "Fake", oi::WM_APP + 501, Options.RedrawEvery,
                                                    nullptr, Options.StopsBetweenRows, Options.ThroughContainer}),
          m_options(Options), m_previewRows(Height), m_fullRows(Height)
    {
        for (auto &c : m_previewRows)
            c = 0;
        for (auto &c : m_fullRows)
            c = 0;
    }
    ~FakeInPlaceTool() override
    {
        Release();
        Shutdown(-1);
    }
    static constexpr uint32_t DoneMessage = oi::WM_APP + 501;

    // Holds the worker when it reaches row Row of a run of the kind given,
    // until Release(); Reached() tells when it got there.
    void HoldAt(int Row, oi::inplace::TRunKind Kind)
    {
        std::lock_guard<std::mutex> l(m_gate);
        m_holdRow = Row;
        m_holdKind = Kind;
        m_reached = false;
        m_released = false;
    }
    bool Reached() const
    {
        std::lock_guard<std::mutex> l(m_gate);
        return m_reached;
    }
    // Notifies under the lock: once the worker sees m_released it may end,
    // and whoever waits for that may delete this tool before a notify made
    // after unlocking would run.
    void Release()
    {
        std::lock_guard<std::mutex> l(m_gate);
        m_released = true;
        m_holdRow = -1;
        m_cv.notify_all();
    }

    int PreviewCalls(int y) const { return m_previewRows[y].load(); }
    int FullCalls(int y) const { return m_fullRows[y].load(); }
    int FullRuns() const { return m_fullRuns.load(); }
    int PreviewRuns() const { return m_previewRuns.load(); }
    void ResetCounts()
    {
        for (auto &c : m_previewRows)
            c = 0;
        for (auto &c : m_fullRows)
            c = 0;
    }
    int PrepareOnceCalls() const { return m_prepareOnce.load(); }
    // The Add of the last full run's snapshot.
    float FullAdd() const { return m_fullAdd.load(); }

protected:
    bool PrepareOnce() override
    {
        ++m_prepareOnce;
        return !m_options.FailPrepareOnce;
    }
    void PreviewEnded() override
    {
        if (m_options.MarkRows)
            oi::BroadcastMessage(kPreviewEndMarker, 0, 0);
    }
    void LoopEnding() override { oi::BroadcastMessage(kLoopEndMarker, 0, 0); }
    void PrepareRun(oi::inplace::TRunKind Kind) override
    {
        m_fullNow = Kind == oi::inplace::TRunKind::Full;
        if (Kind == oi::inplace::TRunKind::Full) {
            ++m_fullRuns;
            m_fullAdd = Params().Add;
            if (m_options.FailFullPrepare)
                throw std::runtime_error("test failure");
        } else {
            ++m_previewRuns;
        }
        m_add = Params().Add;
    }
    void ComputeRow(int y, int x0, int x1, float *Out) const override
    {
        const bool full = PreviewGate(y);
        (full ? m_fullRows : m_previewRows)[y]++;
        if (full && y == m_options.FailFullRow)
            throw std::runtime_error("row failure");
        const float *in = Image()->GetScanLine(y) + 3 * x0;
        for (int i = 0; i < 3 * (x1 - x0); ++i)
            Out[i] = in[i] + m_add;
        if (!full && m_options.MarkRows)
            oi::BroadcastMessage(kRowMarker, y, 0);
    }
    std::optional<int> ProgressAfterRow(int y, int Height) const override
    {
        if (m_options.ProgressStep <= 0)
            return std::nullopt;
        return oi::inplace::progress::atRows(y, Height, m_options.ProgressStep);
    }

private:
    // Waits at the held row; true in a full run.
    bool PreviewGate(int y) const
    {
        const bool full = m_fullNow.load();
        std::unique_lock<std::mutex> l(m_gate);
        if (y == m_holdRow && (full == (m_holdKind == oi::inplace::TRunKind::Full)) && !m_released) {
            m_reached = true;
            m_cv.wait(l, [this] { return m_released; });
        }
        return full;
    }

    FakeOptions m_options;
    float m_add = 0.0f;
    std::atomic<float> m_fullAdd{0.0f};
    mutable std::vector<std::atomic<int>> m_previewRows;
    mutable std::vector<std::atomic<int>> m_fullRows;
    std::atomic<int> m_fullRuns{0};
    std::atomic<int> m_previewRuns{0};
    std::atomic<int> m_prepareOnce{0};
    std::atomic<bool> m_fullNow{false};
    mutable std::mutex m_gate;
    mutable std::condition_variable m_cv;
    int m_holdRow = -1;
    oi::inplace::TRunKind m_holdKind = oi::inplace::TRunKind::Preview;
    mutable bool m_reached = false;
    bool m_released = false;
};

} // namespace oitest
