#pragma once
// The pixel pass of a multiscale worker whose preview must leave its source
// as it is (every slider move passes over the same source again): a preview
// writes into the worker's own preview container and makes a new picture
// for the job record, the final run writes over the source in place.
#include "core/DataContainerRGB.h"
#include "tools/common/WorkerJob.h"

#include <functional>
#include <memory>

// Pass(Dest) runs the pass into Dest: PreviewContainer (made, or kept when it
// has Source's size) for a preview, Source itself otherwise; it returns false
// when it refuses. A preview's picture goes into Record.Picture. False (one
// log line for Tool) when the container, the pass or the picture fails.
bool RunPixelPass(const char *Tool, TDataContainerRGB &Source, bool Preview,
                  std::unique_ptr<TDataContainerRGB> &PreviewContainer, oi::job::JobRecord &Record,
                  const std::function<bool(TDataContainerRGB &Dest)> &Pass);
