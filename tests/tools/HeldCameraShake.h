#pragma once
// The camera-shake estimation held on a latch: the worker waits right after
// it has posted a chosen message (a stage or an iteration's progress) while
// the gate is closed, until the test opens it or the worker is stopped; and a
// dialog whose "Analyze Blur" runs such a worker. A test that needs an
// estimation in progress knows it cannot end before it says so.
#include "common/Latch.h"
#include "tools/deconvolution/CameraShakeForm.h"
#include "tools/deconvolution/CameraShakeThread.h"

#include <atomic>
#include <memory>

namespace oitest {

class HeldCameraShakeThread : public TCameraShakeThread
{
public:
    using TCameraShakeThread::TCameraShakeThread;
    ~HeldCameraShakeThread() override { Shutdown(); }

    Latch Gate;
    // The message after which the worker waits at the gate.
    std::atomic<uint32_t> HoldAfter{0};
    // Times the worker reached the gate.
    int Held() const { return m_held.load(); }

protected:
    void MessagePosted(uint32_t Msg) override
    {
        if (Msg != HoldAfter.load())
            return;
        ++m_held;
        Gate.Pass(*this);
    }

private:
    std::atomic<int> m_held{0};
};

// The dialog with every estimation held, its gate closed, after HoldAfter.
class HeldCameraShakeForm : public TfrmCameraShake
{
public:
    explicit HeldCameraShakeForm(uint32_t HoldAfter, QWidget *Owner = nullptr)
        : TfrmCameraShake(Owner), m_holdAfter(HoldAfter)
    {
    }
    HeldCameraShakeThread *HeldThread() const { return static_cast<HeldCameraShakeThread *>(BlurKernelThread()); }

protected:
    std::unique_ptr<TCameraShakeThread> CreateBlurKernelThread(int Side) override
    {
        auto w = std::make_unique<HeldCameraShakeThread>(Side, Side);
        w->HoldAfter = m_holdAfter;
        w->Gate.Close();
        return w;
    }

private:
    const uint32_t m_holdAfter;
};

} // namespace oitest
