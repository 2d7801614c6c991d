// The panel-to-worker mapping, value by value.
#include "ui/adjust/AdjustPanelMapping.h"
#include "ui/adjust/AdjustTables.h"
#include <gtest/gtest.h>

// Sliders sit at their ends or on awkward fractions, so a wrong scale, sign or rounding in
// MapPanelToParameters changes at least one expected number.
TEST(AdjustPanelMapping, SliderScales)
{
    TAdjustPanelValues v;
    v.Brightness = 0.505f;  // Round(50.5) = 50 (half to even)
    v.Contrast = -1.0f;
    v.Exposure = 1.0f;      // to the right brightens: -0.1
    v.GammaLog = 2.5f;
    v.Blackpoint = -0.5f;   // 0.1
    v.Saturation = -1.0f;   // 0
    v.Hue = 179.5f;         // 180
    // Tint and colour temperature share the factor 5000: 0.3 becomes 1500 and -1.0 becomes -5000.
    v.Tint = 0.3f;
    v.ColorTemp = -1.0f;
    v.ContrastS = 0.333f;   // Round(33.3) / 5
    v.ContrastM = -0.5f;    // -50 / 10
    v.ContrastH = 1.0f;     // 100 / 5
    // Shadows, Mids and Highlights are divided by 1.5, so 100 arrives as 66.667. Darks and Lights
    // are divided by 150 and arrive as fractions, 100 giving 0.66667.
    v.Shadows = 100.0f;
    v.Mids = -100.0f;
    v.Highlights = 50.0f;
    v.Darks = 100.0f;
    v.Lights = -100.0f;
    const TAdjustParameters p = MapPanelToParameters(v, true);
    EXPECT_EQ(p.Brightness, 50);
    EXPECT_EQ(p.Contrast, -100);
    EXPECT_FLOAT_EQ(p.Exposure, -0.1f);
    EXPECT_FLOAT_EQ(p.Gamma, 2.5f);
    EXPECT_FLOAT_EQ(p.Blackpoint, 0.1f);
    EXPECT_FLOAT_EQ(p.Saturation, 0.0f);
    EXPECT_EQ(p.Hue, 180);
    EXPECT_FLOAT_EQ(p.Value, 1.0f);
    EXPECT_EQ(p.Tint, 1500);
    EXPECT_EQ(p.ColorTemp, -5000);
    // The percentage is rounded before the division: 33.3 becomes 33 and then 6.6, where dividing
    // the unrounded value would give 6.66.
    EXPECT_FLOAT_EQ(p.ContrastS, 33.0f / 5.0f);
    EXPECT_FLOAT_EQ(p.ContrastM, -5.0f);
    EXPECT_FLOAT_EQ(p.ContrastH, 20.0f);
    EXPECT_EQ(p.OffsetS, 0.0f);
    EXPECT_EQ(p.OffsetM, 0.0f);
    EXPECT_EQ(p.OffsetH, 0.0f);
    EXPECT_NEAR(p.Shadows, 66.667f, 1e-3);
    EXPECT_NEAR(p.Mids, -66.667f, 1e-3);
    EXPECT_NEAR(p.Highlights, 33.333f, 1e-3);
    EXPECT_NEAR(p.Darks, 0.66667f, 1e-5);
    EXPECT_NEAR(p.Lights, -0.66667f, 1e-5);
    EXPECT_TRUE(p.Preview);
}

TEST(AdjustPanelMapping, SwitchesChannelsAndState)
{
    struct Case
    {
        int combo;
        TProcessChannel channel;
    };
    for (const Case c : {Case{0, LC_INTENSITY}, Case{1, LC_RED}, Case{2, LC_GREEN}, Case{3, LC_BLUE}}) {
        TAdjustPanelValues v;
        v.LevelsChannel = c.combo;
        EXPECT_EQ(MapPanelToParameters(v, true).LevelProcessChannel, c.channel) << c.combo;
    }
    TAdjustPanelValues v;
    // Neighbouring switches hold opposite states, so mixing up two adjacent ones fails an
    // expectation below.
    v.LevelsOn = false;
    v.BriConOn = true;
    v.ColorOn = false;
    v.ToneOn = true;
    v.ContrastOn = false;
    // Eight different numbers identify the position of a field: the pairs run red, green, blue,
    // intensity, so 4 must land in GreenMax and 8 in IntensityMax.
    v.Levels = TLevels{1, 2, 3, 4, 5, 6, 7, 8};
    v.MidLevel = 0.3f;
    v.AutoColor = true;
    v.AutoMode = AM_MONO;
    v.BlackClip = 2.5f;
    v.WhiteClip = 0.1f;
    float bins[256][3] = {};
    // One marked cell whose two indices differ shows that the level stays the first index and the
    // colour channel the second.
    bins[17][1] = 42.0f;
    v.Bins = bins;
    const TAdjustParameters p = MapPanelToParameters(v, false);
    EXPECT_FALSE(p.Preview);
    EXPECT_FALSE(p.DoLevels);
    EXPECT_TRUE(p.DoBriCon);
    EXPECT_FALSE(p.DoColors);
    EXPECT_TRUE(p.DoTone);
    EXPECT_FALSE(p.DoContrast);
    EXPECT_EQ(p.Levels.GreenMax, 4.0f);
    EXPECT_EQ(p.Levels.IntensityMax, 8.0f);
    EXPECT_FLOAT_EQ(p.Midtones, 0.3f);
    EXPECT_TRUE(p.AutoColor);
    EXPECT_EQ(p.AutoMode, AM_MONO);
    EXPECT_FLOAT_EQ(p.BlackClip, 2.5f);
    EXPECT_FLOAT_EQ(p.WhiteClip, 0.1f);
    EXPECT_EQ(p.StatistcsBins[17][1], 42.0f);
}

TEST(AdjustPanelMapping, NeutralPanelGivesNeutralStages)
{
    // Every control at its reset value: neither per-pixel stage runs, and the
    // tables are the identity but for the zone-contrast curve's t^5 term,
    // which acts while "Contrast" is on even with all gains 0.
    TAdjustPanelValues v;
    v.ContrastOn = false;
    // Full-range pairs make the levels stretch linear from 0 to 65535, which leaves a value where
    // it was.
    v.Levels = TLevels{0, 65535, 0, 65535, 0, 65535, 0, 65535};
    const TAdjustParameters p = MapPanelToParameters(v, true);
    EXPECT_EQ(p.Gamma, 1.0f);
    EXPECT_EQ(p.Saturation, 1.0f);
    EXPECT_EQ(p.Exposure, 0.0f);
    EXPECT_EQ(p.Blackpoint, 0.0f);
    EXPECT_FALSE(ToneStageApplies(p));
    EXPECT_FALSE(ColorStageApplies(p));
    TAdjustTables t;
    BuildLookupTables(p, 0, t);
    // 65535 is a multiple of 3, so the step still ends on the last entry.
    for (int i = 0; i < ADJUST_LUT_SIZE; i += 3) {
        ASSERT_EQ(t.RedLUT[i], i);
        ASSERT_EQ(t.BlueLUT[i], i);
    }
}
