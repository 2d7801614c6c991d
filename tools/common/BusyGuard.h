#pragma once
// The guard of the dialogs that compute on the GUI thread (resize, RGB and
// LRGB combine). Their loops let pending events through so status texts
// repaint; those events must not re-enter the loop, nor free what it reads.
//
// While a loop runs: the dialog disables its buttons and settings (Cancel
// stays), a close (Cancel, Esc, the close box) only asks for an abort, which
// the loop sees after the next pumped event; the dialog then closes with
// Cancel once the loop has left. A render asked for meanwhile (a timer, a
// radio or check box) is remembered and run once afterwards, never nested.
#include <QCoreApplication>
#include <functional>

namespace oi {

class TBusyGuard
{
public:
    bool Busy() const { return FBusy; }
    bool AbortRequested() const { return FAbort; }
    void RequestAbort() { FAbort = true; }

    // Lets pending events through; false once an abort has been asked for.
    bool Pump()
    {
        QCoreApplication::processEvents();
        return !FAbort;
    }

    // Marks the dialog busy for the lifetime of a scope; a scope opened while
    // busy is refused (Entered() is false) and changes nothing.
    class Scope
    {
    public:
        explicit Scope(TBusyGuard &Guard) : FGuard(Guard), FEntered(!Guard.FBusy) { FGuard.FBusy = true; }
        ~Scope()
        {
            if (FEntered)
                FGuard.FBusy = false;
        }
        bool Entered() const { return FEntered; }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        TBusyGuard &FGuard;
        bool FEntered;
    };

    // Runs Render now, or once after the running loop when busy.
    void RenderOrDefer(const std::function<void()> &Render)
    {
        if (FBusy) {
            FDeferred = Render;
            return;
        }
        Render();
    }
    // The deferred render, taken (empty when none was asked for).
    std::function<void()> TakeDeferred()
    {
        std::function<void()> f;
        f.swap(FDeferred);
        return f;
    }

private:
    bool FBusy = false;
    bool FAbort = false;
    std::function<void()> FDeferred;
};

} // namespace oi
