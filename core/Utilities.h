#pragma once
// Small helpers shared by several subsystems: single values under the
// program's registry key, rounding, and the special folders.
#include <QString>
#include <cstdint>

// The program's registry key as the original names it; on this platform the
// values live in oi::registrySettings(), its subkeys as groups.
inline constexpr const char *kRegistryBaseKey = "Software\\Tarnwick Works\\Ondrel Image 4.0";

// Write Value under <base key>\Section as Name; every fault is swallowed.
void WriteRegistryFloat(const QString &Section, const QString &Name, float Value);
void WriteRegistryInteger(const QString &Section, const QString &Name, int32_t Value);

// Nearest integer, halves to even (2.5 -> 2, 3.5 -> 4, -0.5 -> 0); NaN gives 0.
int64_t RoundSingle(float Value);

// Shell folder identifiers the program asks for.
inline constexpr int CSIDL_APPDATA = 0x001A;
// The folder's path (not created); empty for identifiers without a folder
// here or when it cannot be found.
QString GetSpecialFolderPath(int CSIDL);
