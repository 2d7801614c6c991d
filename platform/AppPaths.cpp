#include "platform/AppPaths.h"
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <cstdlib>

namespace oi {

namespace {
QMutex g_exeMutex;
QString g_exeOverride;
}

QString appDataFolder()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return QDir::cleanPath(QString::fromLocal8Bit(xdg));
    const char *home = std::getenv("HOME");
    if (home && *home)
        return QDir::cleanPath(QString::fromLocal8Bit(home) + QStringLiteral("/.config"));
    return QString();
}

QString programDataFolder()
{
    const QString base = appDataFolder();
    return base.isEmpty() ? QString() : base + QStringLiteral("/Ondrel Image");
}

QString settingsFilePath()
{
    const QString dir = programDataFolder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/OndrelImageWindows.ini");
}

std::unique_ptr<QSettings> registrySettings()
{
    return std::make_unique<QSettings>(QString::fromLatin1(kRegistryOrganization),
                                       QString::fromLatin1(kRegistryApplication));
}

QString executableDir()
{
    {
        QMutexLocker lock(&g_exeMutex);
        if (!g_exeOverride.isEmpty())
            return g_exeOverride;
    }
    const QFileInfo exe(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    return exe.absolutePath();
}

void setExecutableDirForTests(const QString &dir)
{
    QMutexLocker lock(&g_exeMutex);
    g_exeOverride = dir;
}

} // namespace oi
