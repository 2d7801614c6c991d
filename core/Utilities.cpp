#include "core/Utilities.h"
#include "platform/AppPaths.h"
#include "platform/Rounding.h"

namespace {

template <typename T>
void writeRegistryValue(const QString &section, const QString &name, T value)
{
    try {
        auto settings = oi::registrySettings();
        settings->beginGroup(section);
        settings->setValue(name, value);
        settings->endGroup();
        settings->sync();
    } catch (...) {
    }
}

} // namespace

void WriteRegistryFloat(const QString &Section, const QString &Name, float Value)
{
    // Kept as a double, as the registry value held the double's eight bytes.
    writeRegistryValue(Section, Name, static_cast<double>(Value));
}

void WriteRegistryInteger(const QString &Section, const QString &Name, int32_t Value)
{
    writeRegistryValue(Section, Name, static_cast<int>(Value));
}

int64_t RoundSingle(float Value) { return oi::roundHalfEven(Value); }

QString GetSpecialFolderPath(int CSIDL)
{
    try {
        if (CSIDL == CSIDL_APPDATA)
            return oi::appDataFolder();
    } catch (...) {
    }
    return QString();
}
