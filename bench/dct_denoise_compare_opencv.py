#!/usr/bin/python3
"""Times our DCT denoiser's full run against OpenCV's xphoto.dctDenoising on
the same noisy RGB image, each in its own process, and compares the peak
resident memory each run adds beyond its input, in bytes per pixel.

Needs Debian's python3-opencv (OI_TEST_PACKAGES in scripts/deps.sh) and the
built benchmark program. Usage, from the repository:

    bench/dct_denoise_compare_opencv.py [build/bin/dct_denoise_bench]

Cases: 4000 x 3000 (12 MP) at P = 8, and 2000 x 1500 (3 MP) at P = 16 (OpenCV
keeps a P x P float matrix per patch position: over 1 KB a pixel at P = 16,
too much for 12 MP here); a case whose OpenCV run would take more than half
the memory available at the time shrinks, in the same shape, until it fits,
and says so. The image is a smooth scene with seeded Gaussian
noise of sigma 10 on the 0..255 scale; ours gets it as 0..1 with Sigma =
ChromaSigma = 3 sigma / 255, OpenCV as float32 0..255 with sigma 10 and the
same patch size. OpenCV's output array is allocated before its measurement
starts, as ours writes in place. Each side's peak is taken from VmHWM after
resetting it (clear_refs 5) once the input is in memory.
"""
import json
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import cv2  # noqa: F401  (checked here so a missing module says so at once)
except ImportError:
    print("python3-opencv is not installed: comparison skipped")
    sys.exit(0)

CASES = [(4000, 3000, 8, "BM_DCTDenoise12MP", "OI_DCT_BENCH_INPUT", "OI_DCT_BENCH_SIZE"),
         (2000, 1500, 16, "BM_DCTDenoise3MP", "OI_DCT_BENCH_INPUT_16", "OI_DCT_BENCH_SIZE_16")]
SIGMA = 10.0
# OpenCV's peak beyond its input, bytes per pixel of an RGB image (measured
# at 0.75 MP: 572 at P = 8, 1340 at P = 16), with some room.
OPENCV_BYTES_PER_PIXEL = {8: 650, 16: 1500}

OPENCV_RUN = r"""
import sys, time, json, resource
import numpy as np, cv2
w, h, p, sigma, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
def status(field):
    for line in open('/proc/self/status'):
        if line.startswith(field):
            return int(line.split()[1]) * 1024
src = np.fromfile(path, dtype=np.float32).reshape(h, w, 3) * np.float32(255.0)
dst = np.zeros_like(src)
open('/proc/self/clear_refs', 'w').write('5')
before = status('VmRSS:')
r0 = resource.getrusage(resource.RUSAGE_SELF)
t0 = time.perf_counter()
cv2.xphoto.dctDenoising(src, dst, sigma, p)
wall = time.perf_counter() - t0
r1 = resource.getrusage(resource.RUSAGE_SELF)
cpu = (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime)
print(json.dumps({"seconds": wall, "extra": (status('VmHWM:') - before) / (w * h),
                  "threads": cv2.getNumThreads(), "busy": cpu / wall}))
"""


def noisy_image(w, h, seed):
    rng = np.random.default_rng(seed)
    x = np.linspace(0.0, 1.0, w, dtype=np.float32)[None, :]
    y = np.linspace(0.0, 1.0, h, dtype=np.float32)[:, None]
    img = np.empty((h, w, 3), dtype=np.float32)
    img[..., 0] = 0.2 + 0.6 * x
    img[..., 1] = 0.5 + 0.3 * np.sin(y * h * 0.01)
    img[..., 2] = 0.8 - 0.5 * y
    for c in range(3):
        img[..., c] += rng.normal(0.0, SIGMA / 255.0, (h, w)).astype(np.float32)
    return img


def available_bytes():
    for line in open("/proc/meminfo"):
        if line.startswith("MemAvailable:"):
            return int(line.split()[1]) * 1024
    return 0


def fitting_size(w, h, p):
    """w x h, or the largest size of the same shape (in steps of 4 x 3)
    whose OpenCV run takes at most half the memory available now."""
    budget = available_bytes() / 2
    while w > 400 and w * h * OPENCV_BYTES_PER_PIXEL[p] > budget:
        w, h = w - 400, h - 300
    return w, h


def ours(bench, name, env):
    out = subprocess.run([bench, f"--benchmark_filter={name}", "--benchmark_format=json"], env=env,
                         capture_output=True, text=True, check=True)
    run = [b for b in json.loads(out.stdout)["benchmarks"] if b.get("run_type") == "iteration"][0]
    return run["real_time"] / 1000.0, run["extra_B_per_px"], int(run["threads"])


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "bin", "dct_denoise_bench")
    if not os.path.exists(bench):
        print(f"{bench} not found: build with -DOI_BUILD_BENCH=ON")
        return 2
    print(f"cores: {os.cpu_count()}")
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        for w0, h0, p, name, var, size_var in CASES:
            w, h = fitting_size(w0, h0, p)
            if (w, h) != (w0, h0):
                print(f"{w0} x {h0} at P = {p} would not fit in the memory available now: {w} x {h} instead")
            path = os.path.join(tmp, f"noisy_{w}x{h}.f32")
            noisy_image(w, h, 7).tofile(path)
            env[var] = path
            env[size_var] = f"{w}x{h}"
            ours_s, ours_extra, ours_threads = ours(bench, name, env)
            run = subprocess.run([sys.executable, "-c", OPENCV_RUN, str(w), str(h), str(p), str(SIGMA), path],
                                 capture_output=True, text=True)
            os.remove(path)
            print(f"{w} x {h}, P = {p}:")
            print(f"  ours   {ours_s:8.2f} s  {ours_extra:8.1f} B/px beyond the image  threads {ours_threads}")
            if run.returncode != 0:
                print(f"  OpenCV's run ended with {run.returncode} (killed for memory?): {run.stderr.strip()[-200:]}")
                continue
            cv = json.loads(run.stdout)
            print(f"  OpenCV {cv['seconds']:8.2f} s  {cv['extra']:8.1f} B/px beyond the image  threads "
                  f"{cv['threads']} (busy {cv['busy']:.1f} cores on average)")
            print(f"  time OpenCV / ours: {cv['seconds'] / ours_s:.1f}; memory OpenCV / ours: "
                  f"{cv['extra'] / ours_extra:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
