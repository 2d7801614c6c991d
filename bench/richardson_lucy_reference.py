#!/usr/bin/python3
"""Times a reference Richardson-Lucy (scikit-image) on the plane that
sd_deconvolution_bench builds, with the 25 x 25 PSF equal to the outer product
of the program's Gaussian taps (w = 1.5), normalised; 10 iterations, no
clipping. Its start estimate and border handling differ from ours: this is a
speed comparison only.

Usage: bench/richardson_lucy_reference.py [build/bin/sd_deconvolution_bench]
With the benchmark program given, runs its Lucy-Richardson case too and
prints ours / reference."""
import json
import subprocess
import sys
import time

import numpy as np

try:
    from skimage.restoration import richardson_lucy
except ImportError:
    print("scikit-image is not installed (python3-skimage); nothing to compare")
    sys.exit(0)

SIDE = 2048
y, x = np.mgrid[0:SIDE, 0:SIDE].astype(np.int64)
plane = (0.5 + 0.3 * np.sin(x / 17.0) * np.cos(y / 23.0) + 0.1 * ((x * y) % 7) / 7.0).astype(np.float32)

d = np.arange(-12, 13, dtype=np.float64)
taps = np.exp(-d * d / (2 * 1.5 * 1.5)).astype(np.float32)
psf = np.outer(taps, taps)
psf = (psf / psf.sum()).astype(np.float32)

richardson_lucy(plane[:256, :256], psf, num_iter=1, clip=False)  # warm up
runs = []
for _ in range(3):
    t0 = time.perf_counter()
    richardson_lucy(plane, psf, num_iter=10, clip=False)
    runs.append(time.perf_counter() - t0)
ref = min(runs)
print(f"reference richardson_lucy 2048x2048, 10 iterations: {ref * 1000:.0f} ms (best of 3)")

if len(sys.argv) > 1:
    out = subprocess.run([sys.argv[1], "--benchmark_filter=BM_Method/LucyRichardson",
                          "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    data = json.loads(out)
    ours = min(b["real_time"] for b in data["benchmarks"] if b.get("aggregate_name") == "median") / 1000.0
    print(f"ours (Lucy-Richardson, 10 iterations): {ours * 1000:.0f} ms on "
          f"{data['context'].get('cores', '?')} cores")
    print(f"ours / reference: {ours / ref:.3f}")
