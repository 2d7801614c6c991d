#!/usr/bin/python3
"""Times scipy.ndimage.median_filter(size=(5, 5)) per channel on the image the
filters bench used, and checks our 5 x 5 median full run against it.

Run by build/bin/filters_bench after its benchmarks; by hand:

    bench/median_scipy.py <folder with source.f32 and ours.f32> <width> <height> <our time in ms>

Both files hold float32 (height, width, 3). mode='nearest' repeats the edge
pixels as our filter does; the values lie inside 0..1, so no clipping enters.
"""
import sys
import time

try:
    import numpy as np
    from scipy import ndimage
except ImportError:
    print("python3-scipy is not installed: comparison skipped")
    sys.exit(0)


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    folder, w, h, ours_ms = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    src = np.fromfile(f"{folder}/source.f32", dtype=np.float32).reshape(h, w, 3)
    ours = np.fromfile(f"{folder}/ours.f32", dtype=np.float32).reshape(h, w, 3)
    theirs = np.empty_like(src)
    start = time.perf_counter()
    for c in range(3):
        theirs[:, :, c] = ndimage.median_filter(src[:, :, c], size=(5, 5), mode='nearest')
    scipy_ms = (time.perf_counter() - start) * 1000.0
    same = np.array_equal(ours, theirs)
    print(f"scipy median_filter 5 x 5, three channels: {scipy_ms:.0f} ms")
    print(f"median 5 x 5 ours / scipy: {ours_ms / scipy_ms:.4f}")
    print(f"results bit-equal: {same}")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
