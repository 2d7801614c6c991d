#pragma once
// Where the program keeps its things on this platform.
#include <QSettings>
#include <QString>
#include <memory>

namespace oi {

// The per-user configuration folder by the XDG rules: $XDG_CONFIG_HOME when it
// is an absolute path (a relative one is ignored), else ~/.config. Empty when
// there is no home folder either.
QString appDataFolder();
// <appDataFolder>/Ondrel Image (not created here).
QString programDataFolder();
// <appDataFolder>/Ondrel Image/OndrelImageWindows.ini
QString settingsFilePath();

// The organisation and product under which window state, recent files and the
// last deblurring values are kept (the registry key of the original program).
inline constexpr const char *kRegistryOrganization = "Tarnwick Works";
inline constexpr const char *kRegistryApplication = "Ondrel Image 4.0";
// A QSettings on that key; use it for those values only (the INI files go
// through IniFile, which keeps their Windows text format).
std::unique_ptr<QSettings> registrySettings();

// The folder of the running executable, from /proc/self/exe; never the
// working folder. Tests may redirect it.
QString executableDir();
void setExecutableDirForTests(const QString &dir); // empty restores the real one

} // namespace oi
