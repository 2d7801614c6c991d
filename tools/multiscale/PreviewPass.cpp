/*
 * Chooses where a pixel pass writes, runs it through the caller's callback and, for a preview,
 * makes the picture. The preview container belongs to the caller and is kept between calls, so
 * repeated previews of one size allocate it once.
 */
#include "tools/multiscale/PreviewPass.h"

#include "tools/deconvolution/DeconvolutionThread.h"

bool RunPixelPass(const char *Tool, TDataContainerRGB &Source, bool Preview,
                  std::unique_ptr<TDataContainerRGB> &PreviewContainer, oi::job::JobRecord &Record,
                  const std::function<bool(TDataContainerRGB &Dest)> &Pass)
{
    TDataContainerRGB *dest = &Source;
    if (Preview) {
        const int w = Source.Width(), h = Source.Height();
        if (!PreviewContainer || PreviewContainer->Width() != w || PreviewContainer->Height() != h) {
            // Freed before the new one is made, so both are never held together. If the allocation
            // fails the pointer stays empty, and the next preview tries again.
            PreviewContainer.reset();
            const bool made = oi::job::guarded(Tool, false, [&] {
                auto d = std::make_unique<TDataContainerRGB>(w, h);
                oi::job::require(d->ok(), "the preview container could not be allocated");
                PreviewContainer = std::move(d);
                return true;
            });
            if (!made)
                return false;
        }
        dest = PreviewContainer.get();
    }
    if (!Pass(*dest)) {
        oi::job::logFailure(Tool, "the pass was refused: its planes do not match the image");
        return false;
    }
    if (Preview) {
        // Made from the container just written; a final run leaves Record.Picture alone.
        Record.Picture = MakeDeconvolutionPreview(*dest);
        if (!Record.Picture) {
            oi::job::logFailure(Tool, "the preview picture could not be made");
            return false;
        }
    }
    return true;
}
