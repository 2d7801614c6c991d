#pragma once
// A section-preview dialog whose every run is held on a gate at one of its
// worker's test hooks (a std::function<void()> member the worker calls at a
// point of its run: after a row, a step, an iteration), the gate closed from
// the start. A test that needs a run in progress opens the gate when it is
// done with the run, or lets a stop release it.
#include "common/Latch.h"
#include "core/FImage.h"
#include "tools/common/SectionPreviewFrame.h"
#include <atomic>
#include <functional>
#include <memory>

namespace oitest {

template <class Form, class Thread, std::function<void()> Thread::*Hook> class HookHeldForm : public Form
{
public:
    HookHeldForm() { Gate.Close(); }
    Latch Gate;
    // How often a run reached the gate.
    std::atomic<int> Held{0};

protected:
    std::unique_ptr<oi::WorkerThread> CreateWorker(typename Form::TRunKind Kind, TFImage &Source,
                                                   const TRect &Area) override
    {
        std::unique_ptr<oi::WorkerThread> w = Form::CreateWorker(Kind, Source, Area);
        if (auto *t = dynamic_cast<Thread *>(w.get()))
            t->*Hook = [this, t] {
                ++Held;
                Gate.Pass(*t);
            };
        return w;
    }
};

} // namespace oitest
