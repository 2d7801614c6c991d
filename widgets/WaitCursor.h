#pragma once
// The hourglass for the length of a scope. Qt's override cursor is a stack, so
// every set is matched by exactly one restore, also when an exception passes.
#include <QApplication>

namespace oi {

class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace oi
