#!/usr/bin/python3
"""Times skimage.restoration.richardson_lucy, 10 iterations, on the 2048 x 2048
grey plane that deblur_bench's BM_LucyGrey2048 deblurs (same formula), with
the tool's Gaussian kernel of width 3 as a 25 x 25 PSF, and prints our time
over theirs. The tool deblurs the three (equal) channels of a grey picture;
skimage gets the one plane. A speed comparison only: start values and border
handling differ.

Usage:
    build/bin/deblur_bench --benchmark_filter=LucyGrey2048
    bench/deblur_lucy_skimage.py <the BM_LucyGrey2048 time in ms>
"""
import sys
import time

try:
    import numpy as np
    from skimage.restoration import richardson_lucy
except ImportError:
    print("python3-skimage is not installed: comparison skipped")
    sys.exit(0)

SIDE = 2048


def scene():
    y, x = np.mgrid[0:SIDE, 0:SIDE].astype(np.float32)
    base = 0.5 + 0.3 * np.sin(x * 0.01) * np.cos(y * 0.013)
    edge = np.where(((x // 256 + y // 256) % 2) == 1, 0.1, 0.0)
    return (base + edge).astype(np.float32)


def psf(width=3.0, radius=12):
    y, x = np.mgrid[-radius:radius + 1, -radius:radius + 1].astype(np.float64)
    k = np.exp(-(x * x + y * y) / (2.0 * width * width))
    return (k / k.sum()).astype(np.float32)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    ours_ms = float(sys.argv[1])
    image, kernel = scene(), psf()
    best = None
    for _ in range(2):
        start = time.perf_counter()
        richardson_lucy(image, kernel, num_iter=10, clip=False)
        ms = (time.perf_counter() - start) * 1000.0
        best = ms if best is None else min(best, ms)
    print(f"skimage richardson_lucy, 10 iterations, one 2048 x 2048 plane: {best:.0f} ms (best of 2)")
    print(f"ours (three channels) / skimage: {ours_ms / best:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
