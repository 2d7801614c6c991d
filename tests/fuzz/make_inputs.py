#!/usr/bin/env python3
"""Makes the fuzz inputs that are generated rather than found:

- tests/fuzz/corpus/open_path/: a small valid file of every format the image
  library recognises from a file's content, each a picture of a few pixels.
  Formats the library writes are written by it (through ctypes), the others
  are built byte by byte here. Three kinds cannot be reached: WBMP, Dr. Halo
  and Photo CD files carry nothing the library recognises them by, and its
  G3 fax reader is not built.
- tests/fuzz/regressions/psd_guard/: the Photoshop file of many empty
  image-resource blocks.

Then checks, each file in a process of its own (some readers are fragile),
that the library names the file's format from its content alone and loads
it with pixels of the expected size. Run it again after a change and commit
what it writes.

Usage: python3 tests/fuzz/make_inputs.py [--check-only]
"""
import ctypes
import json
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 8, 6  # the picture's size, unless a format needs another


def pixel(x, y):
    """The picture: red across, green down, blue along the diagonal."""
    return (x * 36 % 256, y * 51 % 256, (x + y) * 21 % 256)


def grey(x, y):
    r, g, b = pixel(x, y)
    return (r * 2 + g * 5 + b) // 8


# ---- The image library, through ctypes ------------------------------------

FIF = {"BMP": 0, "ICO": 1, "JPEG": 2, "JNG": 3, "KOALA": 4, "IFF": 5, "MNG": 6, "PBM": 7, "PBMRAW": 8, "PCD": 9,
       "PCX": 10, "PGM": 11, "PGMRAW": 12, "PNG": 13, "PPM": 14, "PPMRAW": 15, "RAS": 16, "TARGA": 17, "TIFF": 18,
       "WBMP": 19, "PSD": 20, "CUT": 21, "XBM": 22, "XPM": 23, "DDS": 24, "GIF": 25, "HDR": 26, "FAXG3": 27,
       "SGI": 28, "EXR": 29, "J2K": 30, "JP2": 31, "PFM": 32, "PICT": 33, "RAW": 34, "WEBP": 35, "JXR": 36}


def library():
    fi = ctypes.CDLL("libfreeimage.so.3")
    p = ctypes.c_void_p
    for name, res, args in [
        ("FreeImage_Allocate", p, [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]),
        ("FreeImage_GetScanLine", p, [p, ctypes.c_int]),
        ("FreeImage_ConvertToGreyscale", p, [p]),
        ("FreeImage_ConvertToRGBF", p, [p]),
        ("FreeImage_ConvertTo32Bits", p, [p]),
        ("FreeImage_Threshold", p, [p, ctypes.c_ubyte]),
        ("FreeImage_ColorQuantize", p, [p, ctypes.c_int]),
        ("FreeImage_OpenMemory", p, [p, ctypes.c_uint]),
        ("FreeImage_CloseMemory", None, [p]),
        ("FreeImage_SaveToMemory", ctypes.c_int, [ctypes.c_int, p, p, ctypes.c_int]),
        ("FreeImage_AcquireMemory", ctypes.c_int, [p, ctypes.POINTER(p), ctypes.POINTER(ctypes.c_uint)]),
        ("FreeImage_LoadFromMemory", p, [ctypes.c_int, p, ctypes.c_int]),
        ("FreeImage_GetFileTypeFromMemory", ctypes.c_int, [p, ctypes.c_int]),
        ("FreeImage_Unload", None, [p]),
        ("FreeImage_HasPixels", ctypes.c_int, [p]),
        ("FreeImage_GetWidth", ctypes.c_uint, [p]),
        ("FreeImage_GetHeight", ctypes.c_uint, [p]),
        ("FreeImage_GetBPP", ctypes.c_uint, [p]),
        ("FreeImage_GetImageType", ctypes.c_int, [p]),
    ]:
        f = getattr(fi, name)
        f.restype = res
        f.argtypes = args
    fi.FreeImage_Initialise(0)
    return fi


def rgb_bitmap(fi, w=W, h=H):
    """The picture as a 24-bit bitmap (rows bottom-up, bytes blue, green, red)."""
    dib = fi.FreeImage_Allocate(w, h, 24, 0, 0, 0)
    for y in range(h):
        row = bytes(c for x in range(w) for c in reversed(pixel(x, y)))
        ctypes.memmove(fi.FreeImage_GetScanLine(dib, h - 1 - y), row, len(row))
    return dib


def save(fi, fmt, dib, flags=0):
    mem = fi.FreeImage_OpenMemory(None, 0)
    if not fi.FreeImage_SaveToMemory(FIF[fmt], dib, mem, flags):
        sys.exit("the image library did not write " + fmt)
    data, size = ctypes.c_void_p(), ctypes.c_uint()
    fi.FreeImage_AcquireMemory(mem, ctypes.byref(data), ctypes.byref(size))
    out = ctypes.string_at(data, size.value)
    fi.FreeImage_CloseMemory(mem)
    return out


def written_by_the_library():
    """{file name: (format, bytes)} of the formats the library writes."""
    fi = library()
    rgb = rgb_bitmap(fi)
    one_bit = fi.FreeImage_Threshold(rgb, 100)
    grey8 = fi.FreeImage_ConvertToGreyscale(rgb)
    rgbf = fi.FreeImage_ConvertToRGBF(rgb)
    palette = fi.FreeImage_ColorQuantize(rgb, 0)  # Wu's quantizer
    square = rgb_bitmap(fi, 16, 16)  # the icon writer takes 16 x 16 and up
    rgba = fi.FreeImage_ConvertTo32Bits(square)
    wavelet = rgb_bitmap(fi, 32, 32)  # the JPEG 2000 writer takes 32 x 32 and up
    files = {
        "photo.ico": ("ICO", save(fi, "ICO", rgba)),
        "photo.jng": ("JNG", save(fi, "JNG", rgb)),
        "photo_ascii.pbm": ("PBM", save(fi, "PBM", one_bit)),
        # The library names every portable-anymap file PBM from its content
        # (its one reader takes all six kinds).
        "photo_raw.pbm": ("PBM", save(fi, "PBMRAW", one_bit)),
        "photo_ascii.pgm": ("PBM", save(fi, "PGM", grey8)),
        "photo_raw.pgm": ("PBM", save(fi, "PGMRAW", grey8)),
        "photo_ascii.ppm": ("PBM", save(fi, "PPM", rgb)),
        "photo_raw.ppm": ("PBM", save(fi, "PPMRAW", rgb)),
        "photo.xpm": ("XPM", save(fi, "XPM", rgb)),
        "photo.gif": ("GIF", save(fi, "GIF", palette)),
        "photo.j2k": ("J2K", save(fi, "J2K", wavelet)),
        "photo.jp2": ("JP2", save(fi, "JP2", wavelet)),
        "photo.pfm": ("PFM", save(fi, "PFM", rgbf)),
        "photo.webp": ("WEBP", save(fi, "WEBP", rgb, 0x100)),  # lossless
    }
    jxr = jpeg_xr(save(fi, "BMP", rgb))
    if jxr:
        files["photo.jxr"] = ("JXR", jxr)
    for dib in (rgb, one_bit, grey8, rgbf, palette, square, rgba, wavelet):
        fi.FreeImage_Unload(dib)
    return files


def jpeg_xr(bmp):
    """The library's JPEG XR writer fails in Debian's build: the reference
    encoder (package libjxr-tools) writes it, lossless, from the BMP. None
    when the encoder is missing (the file already made is kept)."""
    import shutil
    import tempfile
    if not shutil.which("JxrEncApp"):
        print("JxrEncApp (libjxr-tools) missing: photo.jxr left as it is")
        return None
    with tempfile.TemporaryDirectory() as tmp:
        src, out = os.path.join(tmp, "in.bmp"), os.path.join(tmp, "out.jxr")
        with open(src, "wb") as f:
            f.write(bmp)
        subprocess.run(["JxrEncApp", "-i", src, "-o", out, "-q", "1"], check=True, capture_output=True)
        with open(out, "rb") as f:
            return f.read()


# ---- Formats built byte by byte -----------------------------------------

def chunk(kind, data):
    """A PNG or MNG chunk: length, type, data, CRC."""
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_chunks():
    rows = b"".join(b"\0" + bytes(c for x in range(W) for c in pixel(x, y)) for y in range(H))
    return (chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def mng():
    """One frame: an MNG header, a PNG image, the end."""
    mhdr = struct.pack(">IIIIIII", W, H, 1, 0, 0, 0, 1)  # size, ticks per second, counts unknown, simple
    return b"\x8aMNG\r\n\x1a\n" + chunk(b"MHDR", mhdr) + png_chunks()[: -12] + chunk(b"IEND", b"") + chunk(b"MEND", b"")


def iff():
    """An ILBM of 16 colours in 4 bit planes, uncompressed."""
    planes = 4
    colours = [pixel(i % W, i // W * 3) for i in range(16)]
    index = lambda x, y: (x + 2 * y) % 16
    row_bytes = (W + 15) // 16 * 2
    body = b""
    for y in range(H):
        for p in range(planes):
            bits = 0
            for x in range(W):
                bits |= ((index(x, y) >> p) & 1) << (row_bytes * 8 - 1 - x)
            body += bits.to_bytes(row_bytes, "big")
    bmhd = struct.pack(">HHhhBBBBHBBhh", W, H, 0, 0, planes, 0, 0, 0, 0, 10, 11, W, H)
    cmap = bytes(c for rgb in colours for c in rgb)

    def iff_chunk(kind, data):
        return kind + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")

    form = b"ILBM" + iff_chunk(b"BMHD", bmhd) + iff_chunk(b"CMAP", cmap) + iff_chunk(b"BODY", body)
    return b"FORM" + struct.pack(">I", len(form)) + form


def pcx():
    """24-bit PCX: three planes a row, run-length coded."""
    bpl = W + (W % 2)
    header = struct.pack("<BBBBhhhhhh", 10, 5, 1, 8, 0, 0, W - 1, H - 1, 72, 72) + bytes(48)
    header += struct.pack("<BBhhhh", 0, 3, bpl, 1, 0, 0) + bytes(54)
    data = b""
    for y in range(H):
        for c in range(3):
            for x in range(bpl):
                v = pixel(x, y)[c] if x < W else 0
                data += bytes([0xC1, v]) if v >= 0xC0 else bytes([v])
    return header + data


def sun_raster():
    """24-bit standard Sun raster, rows padded to 16 bits, blue first."""
    row_bytes = (W * 3 + 1) // 2 * 2
    data = b"".join(bytes(c for x in range(W) for c in reversed(pixel(x, y))).ljust(row_bytes, b"\0")
                    for y in range(H))
    return struct.pack(">8I", 0x59A66A95, W, H, 24, len(data), 1, 0, 0) + data


def sgi():
    """Uncompressed 8-bit RGB SGI image, planes of rows from the bottom."""
    header = struct.pack(">hBBHHHHii4s80sI", 474, 0, 1, 3, W, H, 3, 0, 255, b"", b"fuzz", 0).ljust(512, b"\0")
    data = b"".join(bytes(pixel(x, y)[c] for x in range(W)) for c in range(3) for y in reversed(range(H)))
    return header + data


def xbm():
    row_bytes = (W + 7) // 8
    values = []
    for y in range(H):
        for b in range(row_bytes):
            v = 0
            for bit in range(8):
                x = b * 8 + bit
                if x < W and grey(x, y) < 100:
                    v |= 1 << bit
            values.append("0x%02x" % v)
    return ("#define photo_width %d\n#define photo_height %d\nstatic char photo_bits[] = {\n  %s};\n"
            % (W, H, ", ".join(values))).encode()


def dds_header(flags, pitch, pixel_format):
    caps = struct.pack("<4I", 0x1000, 0, 0, 0)  # a texture
    return (b"DDS " + struct.pack("<7I", 124, flags, H, W, pitch, 0, 0) + bytes(44) + pixel_format + caps
            + bytes(4))


def dds_rgba():
    """Uncompressed 32-bit DDS, blue first, with alpha."""
    pf = struct.pack("<8I", 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    data = b"".join(bytes(v for x in range(W) for v in (*reversed(pixel(x, y)), 255)) for y in range(H))
    return dds_header(0x100F, W * 4, pf) + data


def dds_dxt1():
    """DXT1 DDS of two by two blocks of 4 x 4 pixels (8 x 8 pixels)."""
    pf = struct.pack("<II4sIIIII", 32, 0x4, b"DXT1", 0, 0, 0, 0, 0)
    blocks = b""
    for i in range(4):
        c0 = (31 - 8 * i) << 11 | (16 * i) << 5 | 8 * i
        c1 = (4 * i) << 11 | (63 - 8 * i) << 5 | (31 - 4 * i)
        blocks += struct.pack("<HHI", max(c0, c1), min(c0, c1), 0x1B1B1B1B * (i + 1) & 0xFFFFFFFF)
    header = b"DDS " + struct.pack("<7I", 124, 0x81007, 8, 8, len(blocks), 0, 0) + bytes(44) + pf
    return header + struct.pack("<4I", 0x1000, 0, 0, 0) + bytes(4) + blocks


def koala():
    """A Commodore 64 multicolour picture: its fixed size of 160 x 200."""
    bitmap = bytes((i * 7 + (i >> 3)) & 0xFF for i in range(8000))
    screen = bytes((i * 13) & 0xFF for i in range(1000))
    colour = bytes((i * 5) & 0x0F for i in range(1000))
    return b"\x00\x60" + bitmap + screen + colour + b"\x00"


def pict():
    """A version 2 PICT: header, a clip region, one DirectBitsRect of 32-bit
    pixels packed as QuickDraw packs them (each row its red, green and blue
    planes, run-length coded behind a byte count), the end."""
    frame = struct.pack(">hhhh", 0, 0, H, W)
    ops = struct.pack(">HH", 0x0011, 0x02FF)  # version 2
    ops += struct.pack(">Hhh", 0x0C00, -2, 0) + struct.pack(">ii", 72 << 16, 72 << 16) + frame + bytes(4)
    ops += struct.pack(">HH", 0x0001, 10) + frame  # clip region
    pixmap = struct.pack(">IH", 0xFF, 0x8000 | (W * 4)) + frame
    pixmap += struct.pack(">hhi", 0, 4, 0)  # version, pack type 4 (planes, run-length), pack size
    pixmap += struct.pack(">ii", 72 << 16, 72 << 16)
    pixmap += struct.pack(">hhhh", 16, 32, 3, 8)  # pixel type, size, components, component size
    pixmap += struct.pack(">iii", 0, 0, 0)  # plane bytes, table, reserved
    ops += struct.pack(">H", 0x009A) + pixmap + frame + frame + struct.pack(">h", 0)  # copy mode
    for y in range(H):
        planes = bytes(pixel(x, y)[c] for c in range(3) for x in range(W))
        packed = bytes([len(planes) - 1]) + planes  # one literal run
        ops += bytes([len(packed)]) + packed
    if len(ops) % 2:
        ops += b"\0"
    ops += struct.pack(">H", 0x00FF)
    return bytes(512) + struct.pack(">H", (10 + len(ops)) & 0xFFFF) + frame + ops


def camera_raw(side=24):
    """A camera raw file as the raw reader takes it: a little-endian TIFF
    structure with the "RO" mark of one camera maker's files in place of 42,
    one strip of 16-bit samples under a 2 x 2 colour filter pattern (red,
    green / green, blue), a maker and model of no real camera (so no
    camera-specific decoding applies). The raw decoder wants 22 x 22 pixels
    at least."""
    def ascii(text):
        return text.encode() + b"\0"
    make, model = ascii("Generic"), ascii("Test")
    tags = 14
    extra_at = 8 + 2 + tags * 12 + 4
    data_at = extra_at + len(make) + len(model)
    entries = [
        (254, 4, 1, 0),  # the full-size image
        (256, 4, 1, side), (257, 4, 1, side),
        (258, 3, 1, 16), (259, 3, 1, 1),  # 16 bits a sample, uncompressed
        (262, 3, 1, 32803),  # colour filter array
        (271, 2, len(make), extra_at), (272, 2, len(model), extra_at + len(make)),
        (273, 4, 1, data_at), (277, 3, 1, 1), (278, 4, 1, side), (279, 4, 1, side * side * 2),
        (33421, 3, 2, 2 | 2 << 16),  # the pattern's repeat: 2 x 2
        (33422, 1, 4, int.from_bytes(bytes([0, 1, 1, 2]), "little")),
    ]
    assert len(entries) == tags
    ifd = struct.pack("<H", tags) + b"".join(struct.pack("<HHII", *e) for e in entries) + struct.pack("<I", 0)
    samples = b"".join(struct.pack("<H", (x * 97 + y * 31) % 1024 * 4) for y in range(side) for x in range(side))
    return b"IIRO" + struct.pack("<I", 8) + ifd + make + model + samples


def built_by_hand():
    return {
        "photo.mng": ("MNG", mng()),
        "photo.iff": ("IFF", iff()),
        "photo.pcx": ("PCX", pcx()),
        "photo.ras": ("RAS", sun_raster()),
        "photo.sgi": ("SGI", sgi()),
        "photo.xbm": ("XBM", xbm()),
        "photo_rgba.dds": ("DDS", dds_rgba()),
        "photo_dxt1.dds": ("DDS", dds_dxt1()),
        "photo.koa": ("KOALA", koala()),
        "photo.pct": ("PICT", pict()),
        "photo.orf": ("RAW", camera_raw()),
    }


# ---- Photoshop file of many resource blocks -------------------------------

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


# ---- Checking -----------------------------------------------------------

def check_one(path):
    """In a child process: the format named from the content, and what the
    library loads (JSON on standard output)."""
    fi = library()
    with open(path, "rb") as f:
        data = f.read()
    buf = ctypes.create_string_buffer(data, len(data))
    mem = fi.FreeImage_OpenMemory(ctypes.cast(buf, ctypes.c_void_p), len(data))
    fif = fi.FreeImage_GetFileTypeFromMemory(mem, 0)
    result = {"fif": fif}
    if fif >= 0:
        dib = fi.FreeImage_LoadFromMemory(fif, mem, 0)
        if dib:
            w, h, bpp = fi.FreeImage_GetWidth(dib), fi.FreeImage_GetHeight(dib), fi.FreeImage_GetBPP(dib)
            result.update(pixels=bool(fi.FreeImage_HasPixels(dib)), width=w, height=h, bpp=bpp,
                          type=fi.FreeImage_GetImageType(dib))
            if fi.FreeImage_GetImageType(dib) == 1 and bpp in (24, 32) and result["pixels"]:
                # Red, green, blue from the top row down, to hold against the picture.
                step = bpp // 8
                rgb = []
                for y in range(h):
                    row = ctypes.string_at(fi.FreeImage_GetScanLine(dib, h - 1 - y), w * step)
                    rgb += [list(row[x * step: x * step + 3][::-1]) for x in range(w)]
                result["rgb"] = rgb
            fi.FreeImage_Unload(dib)
    fi.FreeImage_CloseMemory(mem)
    print(json.dumps(result))


# The seeds made before this script by the tests' own writers (the FITS
# files, read by the program itself, are not the library's): format, size.
OLDER_SEEDS = {"photo.bmp": ("BMP", (7, 5)), "photo.exr": ("EXR", (7, 5)), "photo.hdr": ("HDR", (7, 5)),
               "photo.jpg": ("JPEG", (7, 5)), "photo.pbm": ("PBM", (7, 5)), "photo.psd": ("PSD", (7, 5)),
               "photo.tga": ("TARGA", (7, 5)), "photo8.png": ("PNG", (7, 5)), "photo16.png": ("PNG", (7, 5)),
               "photo8.tif": ("TIFF", (7, 5)), "photo16.tif": ("TIFF", (7, 5)), "photofloat.tif": ("TIFF", (7, 5)),
               "rgb8_rle.psd": ("PSD", (4, 3))}
# Files whose pixels must be the picture exactly (lossless, 24 or 32 bits).
EXACT = {"photo.mng", "photo.pcx", "photo.ras", "photo.sgi", "photo_rgba.dds", "photo.pct", "photo_raw.ppm",
         "photo_ascii.ppm", "photo.webp"}
# Named from its content, then refused by the reader: the JPEG XR reader of
# Debian's build refuses every pixel format ("Unsupported format"); the file
# still takes a fuzzed input through the reader's header.
REFUSED_IN_THIS_BUILD = {"photo.jxr"}


def check(files):
    """Each file in its own process: recognised as its format, loaded with
    pixels of the expected size. Returns the number of failures."""
    failures = 0
    for name, (fmt, size) in sorted(files.items()):
        path = os.path.join(HERE, "corpus/open_path", name)
        run = subprocess.run([sys.executable, __file__, "--check-file", path], capture_output=True, text=True,
                             timeout=60)
        got = json.loads(run.stdout) if run.returncode == 0 and run.stdout else {"exit": run.returncode}
        ok = (got.get("fif") == FIF[fmt] and got.get("pixels") and (got.get("width"), got.get("height")) == size)
        if name in REFUSED_IN_THIS_BUILD:
            ok = got.get("fif") == FIF[fmt] and "pixels" not in got
        exact = name in EXACT
        if exact:
            ok = ok and got.get("rgb") == [list(pixel(x, y)) for y in range(H) for x in range(W)]
        got.pop("rgb", None)
        failures += 0 if ok else 1
        print("%-20s %-7s %6d bytes  %s %s  %s" % (name, fmt, os.path.getsize(path), "ok  " if ok else "FAIL",
                                                   "exact" if exact else "     ", got))
    return failures


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check-file":
        check_one(sys.argv[2])
        return
    files = dict(written_by_the_library())
    files.update(built_by_hand())
    sizes = {name: (W, H) for name in files}
    sizes["photo.koa"] = (320, 200)  # its 160 wide pixels, each doubled
    sizes["photo_dxt1.dds"] = (8, 8)
    sizes["photo.orf"] = (24, 24)
    sizes["photo.ico"] = (16, 16)
    sizes["photo.j2k"] = sizes["photo.jp2"] = (32, 32)
    sizes["photo.jxr"] = (W, H)
    if "photo.jxr" not in files and os.path.exists(os.path.join(HERE, "corpus/open_path/photo.jxr")):
        files["photo.jxr"] = ("JXR", None)
    if "--check-only" not in sys.argv:
        for name, (fmt, data) in files.items():
            if data is None:
                continue
            with open(os.path.join(HERE, "corpus/open_path", name), "wb") as f:
                f.write(data)
        # 150,000 blocks, 1.8 MB: once seconds to minutes through the guard.
        with open(os.path.join(HERE, "regressions/psd_guard/many_resource_blocks.psd"), "wb") as f:
            f.write(psd_many_blocks(150000))
    checked = {name: (fmt, sizes[name]) for name, (fmt, _) in files.items()}
    checked.update(OLDER_SEEDS)
    sys.exit(1 if check(checked) else 0)


if __name__ == "__main__":
    main()
