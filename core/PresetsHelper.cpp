#include "core/PresetsHelper.h"
#include "core/Logging.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <variant>
#include <vector>

namespace {

const QString kNameSection = QStringLiteral("Preset Name");
const QString kTypeSection = QStringLiteral("Preset Type");
const QString kDataSection = QStringLiteral("Preset Data");

// One key of the "Preset Data" section and the record field it holds; the
// field's default is the record's own initialiser.
template <typename P>
struct Field
{
    const char *key;
    std::variant<uint8_t P::*, int32_t P::*, float P::*, bool P::*> member;
};

const std::vector<Field<TDeconvolutionPreset>> &deconvolutionFields()
{
    using P = TDeconvolutionPreset;
    static const std::vector<Field<P>> fields = {
        {"Decon Method", &P::DeconMethod},
        {"Iterations", &P::Iterations},
        {"Blur Kernel", &P::BlurKernel},
        {"Blur Kernel Size", &P::BlurKernelSize},
        {"Blur Kernel Angle", &P::BlurKernelAngle},
        {"Decon Strength", &P::DeconStrength},
        {"Smoothing", &P::Smoothing},
        {"AutoUpdate", &P::AutoUpdate},
        {"Dering", &P::Dering},
        {"Damping Factor", &P::DampingFactor},
        {"Damping", &P::Damping},
        {"Aggressive", &P::Aggressive},
    };
    return fields;
}

const std::vector<Field<TMultiscalePreset>> &multiscaleFields()
{
    using P = TMultiscalePreset;
    static const std::vector<Field<P>> fields = {
        {"Scale1", &P::Scale1},   {"Scale2", &P::Scale2},         {"Scale3", &P::Scale3},
        {"Scale4", &P::Scale4},   {"Scale5", &P::Scale5},         {"Dyadic", &P::Dyadic},
        {"StepSize", &P::StepSize}, {"Exposure", &P::Exposure},   {"Saturation", &P::Saturation},
        {"D1S", &P::D1S},         {"D2S", &P::D2S},               {"D3S", &P::D3S},
        {"D1M", &P::D1M},         {"D2M", &P::D2M},               {"D3M", &P::D3M},
        {"D1H", &P::D1H},         {"D2H", &P::D2H},               {"D3H", &P::D3H},
        {"Strength", &P::Strength},
    };
    return fields;
}

template <typename P>
void writeFields(oi::IniFile &ini, const std::vector<Field<P>> &fields, const P &preset)
{
    for (const Field<P> &f : fields) {
        const QString key = QString::fromLatin1(f.key);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(preset.*member)>;
                if constexpr (std::is_same_v<T, float>)
                    ini.writeFloat(kDataSection, key, double(preset.*member));
                else if constexpr (std::is_same_v<T, bool>)
                    ini.writeBool(kDataSection, key, preset.*member);
                else
                    ini.writeInteger(kDataSection, key, int(preset.*member));
            },
            f.member);
    }
}

template <typename P>
void readFields(const oi::IniFile &ini, const std::vector<Field<P>> &fields, P &preset)
{
    const P defaults{};
    for (const Field<P> &f : fields) {
        const QString key = QString::fromLatin1(f.key);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(preset.*member)>;
                const T def = defaults.*member;
                if constexpr (std::is_same_v<T, float>) {
                    const double v = ini.readFloat(kDataSection, key, double(def));
                    // A value beyond the float range is no usable number either.
                    preset.*member = std::fabs(v) <= double(FLT_MAX) ? float(v) : def;
                } else if constexpr (std::is_same_v<T, bool>) {
                    preset.*member = ini.readBool(kDataSection, key, def);
                } else if constexpr (std::is_same_v<T, uint8_t>) {
                    // A byte field keeps the low 8 bits of what is read.
                    preset.*member = uint8_t(unsigned(ini.readInteger(kDataSection, key, def)) & 0xFFu);
                } else {
                    preset.*member = ini.readInteger(kDataSection, key, def);
                }
            },
            f.member);
    }
}

// A saved preset must be listed again, so its file ends in exactly ".op1" or
// ".op2": a matching extension in other case is replaced, any other name gets
// the extension appended (a dot inside a name such as "Strong 1.5" stays).
QString forceExtension(const QString &fileName, const QString &extension)
{
    const QString ext = QLatin1Char('.') + extension;
    if (fileName.endsWith(ext, Qt::CaseSensitive))
        return fileName;
    if (fileName.endsWith(ext, Qt::CaseInsensitive))
        return fileName.left(fileName.size() - ext.size()) + ext;
    return fileName + ext;
}

template <typename P>
QString savePreset(const QString &fileName, const QString &extension, int type,
                   const std::vector<Field<P>> &fields, const P &preset)
{
    const QString target = fileName.isEmpty() ? fileName : forceExtension(fileName, extension);
    try {
        oi::IniFile ini;
        // Keys the file already has and the preset does not name are kept.
        if (!target.isEmpty() && ini.load(target)) {
            ini.writeString(kNameSection, QStringLiteral("Name"), preset.PresetName);
            ini.writeInteger(kTypeSection, QStringLiteral("Type"), type);
            writeFields(ini, fields, preset);
            if (ini.saveAs(target))
                return target;
        }
    } catch (...) {
    }
    LogError(QStringLiteral("Could not save preset: ") + target, true);
    return QString();
}

template <typename P>
bool loadPreset(const QString &fileName, const std::vector<Field<P>> &fields, P &preset)
{
    try {
        oi::IniFile ini;
        if (QFileInfo(fileName).isFile() && ini.load(fileName)) {
            P loaded = preset;
            loaded.PresetName = ini.readString(kNameSection, QStringLiteral("Name"));
            readFields(ini, fields, loaded);
            preset = loaded;
            return true;
        }
    } catch (...) {
    }
    LogError(QStringLiteral("Could not load preset: ") + fileName, true);
    return false;
}

QStringList listPresets(const QString &toolFolder, const QString &extension, QStringList &files)
{
    QStringList names;
    files.clear();
    try {
        const QString folder = PresetFolder(toolFolder);
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            LogError(QStringLiteral("Could not iterate the presets folder."), false);
            return names;
        }
        const QString ext = QLatin1Char('.') + extension;
        QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
        // The file system returns entries in no useful order.
        std::sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
            const int c = a.fileName().compare(b.fileName(), Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a.fileName() < b.fileName();
        });
        for (const QFileInfo &fi : entries) {
            if (!fi.fileName().endsWith(ext, Qt::CaseSensitive))
                continue;
            const QString path = fi.absoluteFilePath();
            names << ReadPresetName(path);
            files << path;
        }
    } catch (...) {
        LogError(QStringLiteral("Could not iterate the presets folder."), false);
    }
    return names;
}

} // namespace

QString GetAppDataFolder() { return oi::appDataFolder(); }

QString PresetFolder(const QString &ToolFolder)
{
    const QString base = oi::programDataFolder();
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + ToolFolder;
}

QStringList ListDeconvolutionPresets(const QString &ToolFolder, const QString &Extension, QStringList &Files)
{
    return listPresets(ToolFolder, Extension, Files);
}

QStringList ListMultiscalePresets(const QString &ToolFolder, const QString &Extension, QStringList &Files)
{
    return listPresets(ToolFolder, Extension, Files);
}

QString ReadPresetName(const QString &FileName)
{
    oi::IniFile ini;
    if (!ini.load(FileName))
        return QString();
    return ini.readString(kNameSection, QStringLiteral("Name"));
}

QString SaveDeconvolutionPreset(const QString &, const QString &FileName, const TDeconvolutionPreset &Preset)
{
    return savePreset(FileName, QStringLiteral("op1"), 1, deconvolutionFields(), Preset);
}

QString SaveMultiscalePreset(const QString &, const QString &FileName, const TMultiscalePreset &Preset)
{
    return savePreset(FileName, QStringLiteral("op2"), 2, multiscaleFields(), Preset);
}

bool LoadDeconvolutionPreset(const QString &, const QString &FileName, TDeconvolutionPreset &Preset)
{
    return loadPreset(FileName, deconvolutionFields(), Preset);
}

bool LoadMultiscalePreset(const QString &, const QString &FileName, TMultiscalePreset &Preset)
{
    return loadPreset(FileName, multiscaleFields(), Preset);
}

int DeletePreset(const QString &FileName)
{
    QFile::remove(FileName);
    const QFileInfo fi(FileName);
    return (fi.exists() || fi.isSymLink()) ? -1 : 0;
}
