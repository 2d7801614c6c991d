#pragma once
// A working plane with a separable box blur (the blurred layers of the
// wavelet-sharpen and unsharp-mask tools).
#include "core/DataContainer.h"

class TBlurDataContainer : public TDataContainer
{
public:
    using TDataContainer::TDataContainer;

    // Replaces plane 1 by its box blur of window 2 x Radius + 1, rows first,
    // then columns, positions beyond an edge taking the edge value. The
    // running sums are Singles, rounded after every step. Returns the elapsed
    // milliseconds; -1 for a container without its plane. Throws
    // std::bad_alloc, plane 1 unchanged, when the temporary plane cannot be
    // allocated. A radius of 0 or less changes nothing.
    int BoxBlur(int Radius);

    // Does nothing; kept because callers still name it.
    int GaussianBlur(int Radius) { return 0; }
};
