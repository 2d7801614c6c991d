#pragma once
// The application object: no exception leaves an event handler; it is logged
// and the program goes on.
#include <QApplication>
#include <functional>

namespace oi {

// Runs fn; an exception it throws is logged as an "ERROR: " line and false is
// returned instead.
bool runGuarded(const std::function<bool()> &fn) noexcept;

class OIApplication : public QApplication
{
    Q_OBJECT
public:
    OIApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace oi
