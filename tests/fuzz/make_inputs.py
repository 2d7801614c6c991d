#!/usr/bin/env python3
"""Makes the fuzz inputs that are generated rather than found: the
Photoshop file of many empty image-resource blocks (a regression input of
psd_guard). Writes into tests/fuzz/ beside this script; run it again after a
change and commit what it writes.

Usage: python3 tests/fuzz/make_inputs.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(HERE, folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def psd_many_blocks(blocks, resource_id=1028, width=4, height=3):
    """An RGB Photoshop file, raw rows, behind `blocks` empty resource blocks
    of one number (IPTC by default: one the guard hides from the reader)."""
    block = b"8BIM" + struct.pack(">HHI", resource_id, 0, 0)
    resources = block * blocks
    out = b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, height, width, 8, 3)
    out += struct.pack(">I", 0)  # colour mode data
    out += struct.pack(">I", len(resources)) + resources
    out += struct.pack(">I", 0)  # layers
    out += struct.pack(">H", 0)  # raw rows
    out += bytes((c * 50 + x * 7 + y * 3) & 0xFF for c in range(3) for y in range(height) for x in range(width))
    return out


def main():
    # 150,000 blocks, 1.8 MB: once seconds to minutes through the guard.
    write("regressions/psd_guard", "many_resource_blocks.psd", psd_many_blocks(150000))


if __name__ == "__main__":
    main()
