#pragma once
// From the adjustment panel's controls to one worker parameter set: the one
// place that knows the scales of the sliders.
#include "ui/adjust/ProcessingTypes.h"

// The values the panel reads from its controls (slider FloatValues, the
// gamma slider's LogValue, the "On" switches, the channel combo) and its own
// state (level pairs, auto-levels settings, histogram).
struct TAdjustPanelValues
{
    float Brightness = 0, Contrast = 0, Exposure = 0, GammaLog = 1, Blackpoint = 0;
    float Saturation = 0, Hue = 0, Tint = 0, ColorTemp = 0;
    float Shadows = 0, Darks = 0, Mids = 0, Lights = 0, Highlights = 0;
    float ContrastS = 0, ContrastM = 0, ContrastH = 0;
    bool LevelsOn = true, BriConOn = true, ColorOn = true, ToneOn = true, ContrastOn = true;
    int LevelsChannel = 0; // combo index: 0 "RGB", 1 "Red", 2 "Green", 3 "Blue"
    TLevels Levels;
    float MidLevel = 0.5f;
    bool AutoColor = false;
    TAutoMode AutoMode = AM_PER_CHANNEL;
    float BlackClip = 1.0f, WhiteClip = 1.0f;
    const float (*Bins)[3] = nullptr; // 256 levels of red, green, blue counts
    TFImage *Image = nullptr;
};

// The combo's channel: "RGB" is the intensity pair, the others their own.
TProcessChannel LevelsChannelOf(int comboIndex);

TAdjustParameters MapPanelToParameters(const TAdjustPanelValues &v, bool preview);
