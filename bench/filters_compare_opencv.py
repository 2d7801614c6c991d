#!/usr/bin/python3
"""The peers of the filters bench on the same image: cv2.medianBlur 3 and 5,
cv2.filter2D with "Blur - Strong" (divided by its sum, replicated border) and
scipy.ndimage.median_filter 7 x 7 .. 15 x 15 per channel (mode='nearest'
repeats the edge pixels as our filters do). Prints each ratio ours / theirs
from the min and from the median of the repetitions, and checks the peers'
pixels against ours on the top rows.

Run by build/bin/filters_bench after its benchmarks; by hand:

    bench/filters_compare_opencv.py <folder> <width> <height> <band rows> job=min_ms,median_ms ...

The folder holds source.f32 (float32, height x width x 3) and ours_<job>.f32,
the top <band rows> rows of our result. Jobs: median3, median5, convolution,
median7 .. median15. OpenCV runs on every core (cv2.setNumThreads) into an
output array allocated before the timing, 7 times (31 below 4 megapixels). scipy runs on one core and takes
minutes per full image: it is timed on the top band plus the rows its window
reaches below it, and the time is scaled by height / those rows (its cost is
the same per row).
"""
import os
import sys
import time

try:
    import numpy as np
    import cv2
    from scipy import ndimage
except ImportError as e:
    print(f"{e.name} is not installed: comparison skipped")
    sys.exit(0)

OPENCV_REPEATS = 7
# Small images: a call takes a millisecond or so, and a few more of them
# give a median worth the name.
OPENCV_REPEATS_SMALL = 31
SMALL_PIXELS = 4_000_000
SCIPY_REPEATS = 3
# "Blur - Strong", row by row.
BLUR_STRONG = [[1, 1, 1, 1, 1], [1, 1, 2, 1, 1], [1, 2, 3, 2, 1], [1, 1, 2, 1, 1], [1, 1, 1, 1, 1]]


def timed(fn, repeats):
    fn()  # warm: pages, threads, caches
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1000.0)
    times.sort()
    return times[0], times[(len(times) - 1) // 2]


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    folder, w, h, band = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    ours = {}
    for arg in sys.argv[5:]:
        job, times = arg.split("=")
        ours[job] = tuple(float(t) for t in times.split(","))
    src = np.fromfile(f"{folder}/source.f32", dtype=np.float32).reshape(h, w, 3)
    cv2.setNumThreads(os.cpu_count())
    print(f"\npeers on the same {w} x {h} RGB float image, {os.cpu_count()} cores, "
          f"OpenCV {cv2.__version__} on {cv2.getNumThreads()} threads, "
          f"load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}")
    failed = False

    def report(job, label, theirs, their_band):
        nonlocal failed
        mine = np.fromfile(f"{folder}/ours_{job}.f32", dtype=np.float32).reshape(band, w, 3)
        if job == "convolution":
            diff = float(np.max(np.abs(mine - their_band)))
            check = f"largest difference {diff:.2e}"
            failed |= diff > 1e-5
        else:
            same = np.array_equal(mine, their_band)
            check = f"bit-equal: {same}"
            failed |= not same
        o_min, o_med = ours[job]
        t_min, t_med = theirs
        print(f"{label}: ours {o_min:.1f} / {o_med:.1f} ms (min / median), theirs {t_min:.1f} / {t_med:.1f} ms; "
              f"ours / theirs {o_min / t_min:.3f} (min), {o_med / t_med:.3f} (median); {check}")

    repeats = OPENCV_REPEATS_SMALL if w * h < SMALL_PIXELS else OPENCV_REPEATS
    dst = np.empty_like(src)
    for job, side in (("median3", 3), ("median5", 5)):
        if job in ours:
            theirs = timed(lambda: cv2.medianBlur(src, side, dst=dst), repeats)
            report(job, f"median {side} x {side} vs cv2.medianBlur", theirs, dst[:band])
    if "convolution" in ours:
        kernel = np.array(BLUR_STRONG, dtype=np.float32)
        kernel /= kernel.sum()
        theirs = timed(lambda: cv2.filter2D(src, -1, kernel, dst=dst, borderType=cv2.BORDER_REPLICATE),
                       repeats)
        report("convolution", "convolution 5 x 5 vs cv2.filter2D", theirs, dst[:band])
    for side in range(7, 16, 2):
        job = f"median{side}"
        if job not in ours:
            continue
        rows = min(h, band + side // 2)
        part = src[:rows]
        out = np.empty_like(part)

        def scipy_median():
            for c in range(3):
                out[:, :, c] = ndimage.median_filter(part[:, :, c], size=(side, side), mode='nearest')

        t_min, t_med = timed(scipy_median, SCIPY_REPEATS)
        scale = h / rows
        theirs = (t_min * scale, t_med * scale)
        o_min, o_med = ours[job]
        report(job, f"median {side} x {side} vs scipy.ndimage.median_filter (timed on {rows} rows)", theirs,
               np.clip(out[:band], 0.0, 1.0))
        print(f"  scipy / ours {theirs[0] / o_min:.1f}x (min), {theirs[1] / o_med:.1f}x (median)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
