#!/usr/bin/python3
"""Times scipy.ndimage.map_coordinates(order=1, mode='nearest') at the source
points of our bilinear resize of 6000 x 4000 to 9000 x 6000 (x = sx j and
y = sy i in float32, no half-pixel offset), three channels, and runs our
resize_bench for the same resize; prints our time as a multiple of scipy's.

Usage:  bench/resize_compare_scipy.py build/bin/resize_bench

scipy works on one thread; ours splits output rows over every core. The
points are fed to scipy in bands of rows to keep its coordinate arrays small;
the bands cover every output pixel once.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.ndimage import map_coordinates

W, H, NW, NH = 6000, 4000, 9000, 6000


def positions(old, new):
    s = np.float32(old) / np.float32(new)
    return (s * np.arange(new, dtype=np.float32)).astype(np.float64)


def scipy_seconds():
    rng = np.random.default_rng(1)
    channels = [rng.random((H, W), dtype=np.float32) for _ in range(3)]
    ys, xs = positions(H, NH), positions(W, NW)
    out = np.empty((NH, NW), dtype=np.float32)
    start = time.perf_counter()
    band = 500
    for y0 in range(0, NH, band):
        yy, xx = np.meshgrid(ys[y0:y0 + band], xs, indexing="ij")
        for c in channels:
            out[y0:y0 + band] = map_coordinates(c, [yy, xx], order=1, mode="nearest")
    return time.perf_counter() - start


def ours_seconds(bench):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "resize.json")
        subprocess.run([bench, "--benchmark_filter=BM_ResizeBilinear", f"--benchmark_out={out}",
                        "--benchmark_out_format=json"], check=True, capture_output=True, text=True)
        with open(out) as f:
            b = json.load(f)["benchmarks"][0]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b["real_time"] * scale


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    ours = ours_seconds(sys.argv[1])
    theirs = scipy_seconds()
    print(f"ours bilinear: {ours * 1000:.0f} ms; map_coordinates(order=1): {theirs * 1000:.0f} ms")
    print(f"ours / map_coordinates: {ours / theirs:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
