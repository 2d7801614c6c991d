#include "core/OSVersion.h"
#include <QSysInfo>

QString GetOSVersionString()
{
    try {
        const QString kernel = QSysInfo::kernelVersion();
        if (kernel.isEmpty())
            return QString();
        return kernel + QStringLiteral(" (") + QSysInfo::prettyProductName() + QLatin1Char(')');
    } catch (...) {
        return QString();
    }
}
