// Kept apart from ThreeDPlotHelper.cpp so the pure arithmetic links without
// the image container.
#include "ui/plot/ThreeDPlotHelper.h"

TPlotSamples SampleROIForPlot(const TPlotImageSource &source, float &XScale)
{
    const TFImage *image = source.ImageContainer();
    if (!image || !image->HasPixels()) {
        XScale = 0.0f;
        return {};
    }
    return SamplePlotRegion(image->Width(), image->Height(), source.ValidROI(), source.RegionOfInterest(),
                            [image](int x, int y) { return image->GetPixelRGB96(x, y); }, XScale);
}
