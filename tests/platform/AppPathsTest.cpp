/*
 * Checks where the configuration folder lands for six pairs of XDG_CONFIG_HOME and HOME, and that
 * the program folder and settings file are built on it. Each table row sets both variables through
 * EnvValue objects that live for one pass of the loop, so the paths are asked for while the values
 * hold. The old environment is back before the next row starts.
 */
#include "platform/AppPaths.h"
#include <QDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Sets or clears an environment variable for the lifetime of the object.
class EnvValue
{
public:
    EnvValue(const char *name, std::optional<QByteArray> value) : m_name(name)
    {
        // An empty value and an unset variable are different states: the first is kept as an empty
        // QByteArray, the second as nullopt, and the destructor puts back whichever it was.
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvValue()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Keeps the pointer and not the text, so the name must outlive the object, as the string
    // literals below do.
    const char *m_name;
    std::optional<QByteArray> m_old;
};

} // namespace

// The XDG rules for the configuration folder, and the files placed in it.
TEST(AppPaths, ConfigurationFolderFollowsTheXdgRules)
{
    struct Case { const char *what; std::optional<QByteArray> xdg, home; QString folder; } cases[] = {
        {"absolute XDG_CONFIG_HOME", QByteArray("/srv/cfg/"), QByteArray("/home/ann"), QStringLiteral("/srv/cfg")},
        {"relative XDG_CONFIG_HOME is ignored", QByteArray("rel/cfg"), QByteArray("/home/ann"),
         QStringLiteral("/home/ann/.config")},
        {"empty XDG_CONFIG_HOME", QByteArray(""), QByteArray("/home/ann"), QStringLiteral("/home/ann/.config")},
        {"unset XDG_CONFIG_HOME", std::nullopt, QByteArray("/home/ann"), QStringLiteral("/home/ann/.config")},
        {"no home and no XDG_CONFIG_HOME", std::nullopt, std::nullopt, QString()},
        {"no home, relative XDG_CONFIG_HOME", QByteArray("cfg"), std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EnvValue xdg("XDG_CONFIG_HOME", c.xdg);
        EnvValue home("HOME", c.home);
        EXPECT_EQ(oi::appDataFolder(), c.folder);
        if (c.folder.isEmpty()) {
            EXPECT_TRUE(oi::settingsFilePath().isEmpty());
        } else {
            EXPECT_EQ(oi::programDataFolder(), c.folder + QStringLiteral("/Ondrel Image"));
            EXPECT_EQ(oi::settingsFilePath(), c.folder + QStringLiteral("/Ondrel Image/OndrelImageWindows.ini"));
        }
    }
}
