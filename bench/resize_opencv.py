#!/usr/bin/python3
"""Times cv2.resize of the resize benchmark's source image and prints the
seconds of each timed call on one line; run by build/bin/resize_bench.

    bench/resize_opencv.py <linear|cubic> <w> <h> <new w> <new h> <calls> <threads>

The source is the benchmark's own pattern (oibench::patternImage), made here
in float32 with the same operations: channel value i of row y is
((7 i + 13 y) mod 1200) / 1000 - 0.05, and the red channel of the first
pixel of every row is NaN. OpenCV allocates its output on every call, as our
resize makes its new image; one call before the timed ones loads its code.
"""
import sys
import time

try:
    import numpy as np
    import cv2
except ImportError:
    print("python3-opencv is not installed: comparison skipped", file=sys.stderr)
    sys.exit(1)


def pattern(w, h):
    i = np.arange(3 * w, dtype=np.int64)[None, :]
    y = np.arange(h, dtype=np.int64)[:, None]
    img = ((i * 7 + y * 13) % 1200).astype(np.float32) / np.float32(1000.0) - np.float32(0.05)
    img = img.reshape(h, w, 3)
    img[:, 0, 0] = np.nan
    return np.ascontiguousarray(img)


def main():
    if len(sys.argv) != 8:
        print(__doc__, file=sys.stderr)
        return 2
    interp = {"linear": cv2.INTER_LINEAR, "cubic": cv2.INTER_CUBIC}[sys.argv[1]]
    w, h, nw, nh, calls, threads = (int(a) for a in sys.argv[2:])
    cv2.setNumThreads(threads)
    src = pattern(w, h)
    cv2.resize(src, (nw, nh), interpolation=interp)
    seconds = []
    for _ in range(calls):
        start = time.perf_counter()
        out = cv2.resize(src, (nw, nh), interpolation=interp)
        seconds.append(time.perf_counter() - start)
        del out
    print(" ".join(f"{s:.6f}" for s in seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
