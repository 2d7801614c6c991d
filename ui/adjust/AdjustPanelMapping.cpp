/*
 * Turns the panel's values into the units the table builder and the color matrix work in, by plain
 * arithmetic and without state of its own. Switches, level pairs and auto-levels settings pass
 * through unchanged. The result holds its own copy of the histogram but just a pointer to the
 * image, so the image has to outlive the parameter set's use.
 */
#include "ui/adjust/AdjustPanelMapping.h"
#include "platform/Rounding.h"
#include <cstring>

TProcessChannel LevelsChannelOf(int comboIndex)
{
    switch (comboIndex) {
    case 1:
        return LC_RED;
    case 2:
        return LC_GREEN;
    case 3:
        return LC_BLUE;
    default:
        return LC_INTENSITY;
    }
}

TAdjustParameters MapPanelToParameters(const TAdjustPanelValues &v, bool preview)
{
    using oi::roundHalfEven32;
    TAdjustParameters p;
    p.Preview = preview;
    p.DataSouce = v.Image;

    p.Brightness = roundHalfEven32(v.Brightness * 100.0);
    p.Contrast = roundHalfEven32(v.Contrast * 100.0);
    // The table builder raises each level to the power 1 - Exposure, so a slider at 1 gives -0.1
    // and the power 1.1.
    p.Exposure = static_cast<float>(-static_cast<double>(v.Exposure) / 10.0); // right brightens
    p.Gamma = v.GammaLog;
    // A slider at 0.5 gives -0.1, which lifts black to 0.1 / 1.1, about 0.09; at -0.5 it gives
    // 0.1, and levels below that become 0.
    p.Blackpoint = static_cast<float>(-static_cast<double>(v.Blackpoint) / 5.0);

    // Slider 0 has to land on exactly 1, the neutral factor ColorStageApplies compares with.
    p.Saturation = static_cast<float>(v.Saturation + 1.0);
    p.Hue = roundHalfEven32(v.Hue);
    p.Value = 1.0f;
    p.ColorTemp = roundHalfEven32(v.ColorTemp * 5000.0);
    p.Tint = roundHalfEven32(v.Tint * 5000.0);

    p.ContrastS = static_cast<float>(roundHalfEven32(v.ContrastS * 100.0) / 5.0);
    p.ContrastM = static_cast<float>(roundHalfEven32(v.ContrastM * 100.0) / 10.0);
    p.ContrastH = static_cast<float>(roundHalfEven32(v.ContrastH * 100.0) / 5.0);
    p.OffsetS = p.OffsetM = p.OffsetH = 0.0f;

    // Shadows, Midtones and Highlights are divided by 100 again in the
    // worker; Darks and Lights are not, so all five move by up to 0.667.
    p.Shadows = static_cast<float>(v.Shadows / 1.5);
    p.Mids = static_cast<float>(v.Mids / 1.5);
    p.Highlights = static_cast<float>(v.Highlights / 1.5);
    p.Darks = static_cast<float>(v.Darks / 150.0);
    p.Lights = static_cast<float>(v.Lights / 150.0);

    p.DoBriCon = v.BriConOn;
    p.DoColors = v.ColorOn;
    p.DoLevels = v.LevelsOn;
    p.DoContrast = v.ContrastOn;
    p.DoTone = v.ToneOn;

    p.LevelProcessChannel = LevelsChannelOf(v.LevelsChannel);
    p.Levels = v.Levels;
    p.Midtones = v.MidLevel;
    p.AutoColor = v.AutoColor;
    p.AutoMode = v.AutoMode;
    p.BlackClip = v.BlackClip;
    p.WhiteClip = v.WhiteClip;
    // The copy fills the whole destination, so Bins must point to 256 full rows.
    if (v.Bins)
        std::memcpy(p.StatistcsBins, v.Bins, sizeof p.StatistcsBins);
    return p;
}
