#include "ui/main/OIApplication.h"
#include "core/Logging.h"
#include <exception>

namespace oi {

bool runGuarded(const std::function<bool()> &fn) noexcept
{
    try {
        return fn();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(e.what()), false);
    } catch (...) {
        LogError(QStringLiteral("ERROR: Unexpected exception in an event handler."), false);
    }
    return false;
}

bool OIApplication::notify(QObject *receiver, QEvent *event)
{
    return runGuarded([&] { return QApplication::notify(receiver, event); });
}

} // namespace oi
