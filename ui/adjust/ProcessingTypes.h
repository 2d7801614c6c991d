#pragma once
// Declarations shared by the adjustment worker and the adjustment panel: the
// level pairs, the channel and auto modes, and the one parameter set the panel
// hands to the worker.
#include "core/PixelTypes.h"
#include <cstdint>

class TFImage;

// Level pairs on the 16-bit scale 0..65535.
struct TLevels
{
    float RedMin = 0;
    float RedMax = 0;
    float GreenMin = 0;
    float GreenMax = 0;
    float BlueMin = 0;
    float BlueMax = 0;
    float IntensityMin = 0;
    float IntensityMax = 0;
};

// LC_INTENSITY: one curve from the intensity pair for all channels; the others:
// one curve per channel from its own pair.
enum TProcessChannel { LC_RED, LC_GREEN, LC_BLUE, LC_INTENSITY };

enum TAutoMode { AM_MONO, AM_PER_CHANNEL };

// One complete set of adjustment parameters. The panel fills one and hands it
// over as a whole; the worker copies it under a lock at the start of every run
// and every restart, so it never sees a half-written set.
struct TAdjustParameters
{
    bool Preview = true; // false: apply to the float image
    TFImage *DataSouce = nullptr;

    bool DoBriCon = false;
    bool DoContrast = false;
    bool DoTone = false;
    bool DoColors = false;
    bool DoLevels = false;

    int32_t Brightness = 0; // -100..100
    int32_t Contrast = 0;   // -100..100; 100 is taken as 99
    float Blackpoint = 0;
    float Exposure = 0;     // negative brightens
    float Gamma = 1;        // 1 neutral

    float Shadows = 0, Mids = 0, Highlights = 0; // on a scale of 100
    float Darks = 0, Lights = 0;                 // on a scale of 1

    float ContrastS = 0, ContrastM = 0, ContrastH = 0;
    float OffsetS = 0, OffsetM = 0, OffsetH = 0;

    int32_t Hue = 0;        // degrees
    float Saturation = 0;   // 1 neutral
    float Value = 0;        // 1 neutral
    int32_t ColorTemp = 0;  // added to red, taken from blue (16-bit units)
    int32_t Tint = 0;       // taken from green (16-bit units)

    TLevels Levels;
    TProcessChannel LevelProcessChannel = LC_RED;
    float Midtones = 0;     // 0.5 neutral

    bool AutoColor = false;
    TAutoMode AutoMode = AM_PER_CHANNEL;
    float BlackClip = 1.0f; // percent
    float WhiteClip = 1.0f; // percent
    // The bins of the float image's statistics (counts of red, green, blue per
    // level 0..255): all that auto levels reads of them.
    float StatistcsBins[256][3] = {};
};
