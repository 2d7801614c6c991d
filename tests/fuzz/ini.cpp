// The INI reader: any bytes load; what it read, written and read again,
// gives the same sections, keys and values.
#include "FuzzSupport.h"
#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oi::IniFile first;
    if (!first.load(oifuzz::asFile(data, size)))
        return 0;
    for (const QString &section : first.sections())
        for (const QString &key : first.keys(section)) {
            first.readInteger(section, key, 0);
            first.readFloat(section, key, 0.0);
            first.readBool(section, key, false);
        }
    oi::IniFile again;
    again.loadFromText(first.toText());
    if (again.sections() != first.sections())
        oifuzz::fail("sections changed on a second reading");
    for (const QString &section : first.sections()) {
        if (again.keys(section) != first.keys(section))
            oifuzz::fail("keys changed on a second reading");
        for (const QString &key : first.keys(section))
            if (again.value(section, key) != first.value(section, key))
                oifuzz::fail("a value changed on a second reading");
    }
    return 0;
}
