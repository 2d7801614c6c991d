#pragma once
// The rectangle check shared by the containers' area copies.
#include <cstdint>

namespace oi {

// Whether the inclusive rectangle Left..Right x Top..Bottom lies inside an
// area of w x h and its size fits a container of cw x ch. An empty rectangle
// (Right < Left or Bottom < Top) copies nothing and is accepted.
inline bool containerAreaFits(int Left, int Top, int Right, int Bottom, int w, int h, int cw, int ch)
{
    if (Right < Left || Bottom < Top)
        return true;
    if (Left < 0 || Top < 0 || Right >= w || Bottom >= h)
        return false;
    return static_cast<int64_t>(Right) - Left + 1 <= cw && static_cast<int64_t>(Bottom) - Top + 1 <= ch;
}

} // namespace oi
