#include "common/TestSupport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace oitest {

QString sharedData(const QString &name) { return QStringLiteral(OI_SHARED_DATA_DIR "/") + name; }
QString testData(const QString &name) { return QStringLiteral(OI_TEST_DATA_DIR "/") + name; }
QString outputDir() { return QStringLiteral(OI_OUTPUT_DIR); }

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace oitest
