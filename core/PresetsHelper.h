#pragma once
// Named parameter sets of the deconvolution dialogs (op1 files) and of
// multiscale contrast (op2 files), kept as INI text under
// <application data>/Ondrel Image/<tool folder>/.
#include <QString>
#include <QStringList>
#include <cstdint>

struct TDeconvolutionPreset
{
    QString PresetName;
    uint8_t DeconMethod = 0;
    int32_t Iterations = 10;
    uint8_t BlurKernel = 0;
    float BlurKernelSize = 1.0f;
    float BlurKernelAngle = 0.0f;
    float DeconStrength = 1.0f;
    float Smoothing = 0.0f;
    bool AutoUpdate = false;
    bool Dering = true;
    float DampingFactor = 0.0f;
    bool Damping = false;
    bool Aggressive = false;
};

struct TMultiscalePreset
{
    QString PresetName;
    float Scale1 = 0.0f;
    float Scale2 = 0.0f;
    float Scale3 = 0.0f;
    float Scale4 = 0.0f;
    float Scale5 = 0.0f;
    bool Dyadic = true;
    int32_t StepSize = 1;
    float Exposure = 1.0f;
    float Saturation = 0.0f;
    float D1S = 0.0f;
    float D2S = 0.0f;
    float D3S = 0.0f;
    float D1M = 0.0f;
    float D2M = 0.0f;
    float D3M = 0.0f;
    float D1H = 0.0f;
    float D2H = 0.0f;
    float D3H = 0.0f;
    float Strength = 0.0f;
};

// The tool folders.
inline constexpr const char *kSharpenDeconvolutionFolder = "Sharpen Deconvolution";
inline constexpr const char *kSmartDeconvolutionFolder = "Smart Deconvolution";
inline constexpr const char *kDeblurDeconvolutionFolder = "Deblur Deconvolution";
inline constexpr const char *kMultiscaleContrastFolder = "Multiscale Contrast";

// The user's application-data folder; empty when it cannot be found.
QString GetAppDataFolder();
// <application data>/Ondrel Image/<ToolFolder>; empty without application data.
QString PresetFolder(const QString &ToolFolder);

// Names of the presets in the tool's folder (created when missing), sorted
// by file name; Files receives their full paths in the same order. Only files
// whose extension is exactly "." + Extension are listed.
QStringList ListDeconvolutionPresets(const QString &ToolFolder, const QString &Extension, QStringList &Files);
QStringList ListMultiscalePresets(const QString &ToolFolder, const QString &Extension, QStringList &Files);
// "Name" of section "Preset Name"; empty when missing.
QString ReadPresetName(const QString &FileName);

// Writes the preset into FileName, its extension forced to ".op1" / ".op2";
// keys the file already holds and the preset does not name stay. Returns the
// path written, empty after a failure (reported with a box). ToolFolder is
// not used: FileName is the full path.
QString SaveDeconvolutionPreset(const QString &ToolFolder, const QString &FileName, const TDeconvolutionPreset &Preset);
QString SaveMultiscalePreset(const QString &ToolFolder, const QString &FileName, const TMultiscalePreset &Preset);
// Reads the preset, defaults for missing or unreadable values. A file that
// cannot be read is reported with a box, returns false and leaves Preset as
// the caller had it.
bool LoadDeconvolutionPreset(const QString &ToolFolder, const QString &FileName, TDeconvolutionPreset &Preset);
bool LoadMultiscalePreset(const QString &ToolFolder, const QString &FileName, TMultiscalePreset &Preset);
// Deletes the file: 0 when it is gone (or never was), -1 when it still exists.
int DeletePreset(const QString &FileName);
