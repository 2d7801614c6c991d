#include "platform/AppPaths.h"
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace oi {

namespace {
QMutex g_exeMutex;
QString g_exeOverride;
}

QString appDataFolder()
{
    // The XDG rules: $XDG_CONFIG_HOME when it holds an absolute path, else
    // ~/.config. QStandardPaths applies them, but Qt 6.4 still takes a relative
    // value, which the rules say to ignore (it would follow the working folder).
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    const bool xdgUsable = !xdg.isEmpty() && QDir::isAbsolutePath(xdg);
    if (xdgUsable)
        return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    // Without a home folder there is nowhere to keep settings.
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return QString();
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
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
