#!/usr/bin/python3
"""Times skimage.restoration.wiener against our Wiener filter on the same
channel and kernel, and compares the results.

Needs Debian's python3-skimage (in OI_TEST_PACKAGES of scripts/deps.sh). Usage:

    OI_DEBLUR_DUMP=/tmp/deblur build/bin/deblur_bench --benchmark_filter='TransformPair|WienerNoTaper'
    bench/deblur_compare_skimage.py /tmp/deblur <the WienerNoTaper time in ms> [K]

The bench dump holds the red channel, the Gaussian kernel (width 3, centred on
(W div 2, H div 2)) and our result without the edge taper, all float32 of
4096 x 4096. The regulariser given to skimage is a transfer function of ones
(a delta), so both filters are X conj(H) / (|H|^2 + K); for this symmetric
kernel conj(H) and our Re(H) agree. It must be complex: skimage reads a
real-valued regulariser as an impulse response and transforms it again. Our result is clamped to 0..1, so theirs
is clamped before the comparison.
"""
import sys
import time

try:
    import numpy as np
    from skimage.restoration import wiener
except ImportError:
    print("python3-skimage is not installed: comparison skipped")
    sys.exit(0)

SIDE = 4096


def load(folder, name):
    return np.fromfile(f"{folder}/{name}.f32", dtype=np.float32).reshape(SIDE, SIDE)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    folder, ours_ms = sys.argv[1], float(sys.argv[2])
    k = float(sys.argv[3]) if len(sys.argv) > 3 else 1.07 ** 40 / 10000.0
    channel, psf, ours = load(folder, "channel"), load(folder, "psf"), load(folder, "ours")
    # |reg|^2 = 1 everywhere: the plain Wiener term. Complex, so skimage takes
    # it as the transfer function it is.
    reg = np.ones((SIDE, SIDE // 2 + 1), dtype=np.complex128)
    start = time.perf_counter()
    theirs = wiener(channel.astype(np.float64), psf.astype(np.float64), balance=k, reg=reg, is_real=True,
                    clip=False)
    theirs_ms = (time.perf_counter() - start) * 1000.0
    diff = np.abs(np.clip(theirs, 0.0, 1.0) - ours)
    # Ours does three channels; skimage one: compare per channel.
    print(f"skimage wiener, one channel: {theirs_ms:.0f} ms")
    print(f"ours / skimage per channel: {ours_ms / 3.0 / theirs_ms:.2f}")
    print(f"largest difference {diff.max():.2e}, mean {diff.mean():.2e}")
    # Both work in single precision at the end; a 4096 x 4096 transform pair
    # leaves differences of a few 1e-6.
    return 0 if diff.max() < 1e-5 else 1


if __name__ == "__main__":
    sys.exit(main())
