#!/usr/bin/env python3
"""Writes the small damaged files of tests/data/damaged: each makes one of the
image library's readers crash, spin or ask for gigabytes. Run from this
folder; the files are committed, this says how they were made."""
import struct, zlib

def put(name, data):
    with open(name, 'wb') as f:
        f.write(data)

# Found in the field (hex as reported).
put('sun_raster_crash.ras', bytes.fromhex('59a66a95ffff00200000001800000018000009000000'))
put('tga_broken_bitmap.tga', bytes.fromhex('900109000000011800000000200018000800'))
put('xbm_cut_short.xbm', bytes.fromhex(
    '23646566696e6520696d5f77696474682033320a23646566696e6520696d5f6865696768742032340a'
    '737461746963206368617220696d5f626974735b5d203d207b0a3078'))

# Sun raster, run-length type, declaring far more rows than it holds.
put('sun_raster_rle.ras', struct.pack('>8I', 0x59a66a95, 4000, 4000, 8, 64, 2, 0, 0) + b'\x80\x00' * 24)

# SGI declaring 65279 x 65407, three channels, run-length.
sgi = struct.pack('>HBBHHHHII4s80sI', 474, 1, 1, 3, 65279, 65407, 3, 0, 255, b'\0' * 4, b'\0' * 80, 0)
put('sgi_huge.rgb', sgi + b'\0' * (512 - len(sgi)) + b'\x01' * 2560)

def dds(width, height, flags, fourcc, bits, pitch):
    pf = struct.pack('<II4sIIIII', 32, flags, fourcc, bits, 0xff0000 if bits else 0, 0xff00 if bits else 0,
                     0xff if bits else 0, 0)
    head = struct.pack('<7I', 124, 0x100f | 0x80000, height, width, pitch, 0, 0) + b'\0' * 44 + pf
    head += struct.pack('<5I', 0x1000, 0, 0, 0, 0)
    return b'DDS ' + head

# DXT1 with a huge size: 128 bytes asking for gigabytes.
put('dds_dxt1_huge.dds', dds(0x7ff0, 0x7ff0, 0x4, b'DXT1', 0, 0))
# Uncompressed, 32 bits, huge: allocates and then reads row after row.
put('dds_uncompressed_huge.dds', dds(20000, 20000, 0x41, b'\0\0\0\0', 32, 80000) + b'\x11' * 64)

# GIF declaring 65535 x 65535 in its screen and its image.
gif = b'GIF89a' + struct.pack('<HHBBB', 65535, 65535, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff'
gif += b',' + struct.pack('<HHHHB', 0, 0, 65535, 65535, 0) + b'\x02\x02\x44\x01\x00;'
put('gif_huge.gif', gif)

# IFF ILBM whose chunk lengths point past the end of the file.
bmhd = struct.pack('>HHhhBBBBHBBhh', 64, 64, 0, 0, 8, 0, 1, 0, 0, 1, 1, 64, 64)
body = b'BMHD' + struct.pack('>I', len(bmhd)) + bmhd + b'CMAP' + struct.pack('>I', 0x7ffffff0) + b'\0' * 8
body += b'BODY' + struct.pack('>I', 0x7ffffff0) + b'\x81\x00' * 8
put('iff_seeking.iff', b'FORM' + struct.pack('>I', 0x7ffffff0) + b'ILBM' + body)

# Radiance HDR with a broken run-length scan line.
put('hdr_bad_rle.hdr', b'#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8 +X 64\n' + b'\x02\x02\x00\x40' + b'\xff' * 40)

# XPM whose header promises more colours and characters than it has.
put('xpm_broken.xpm', b'/* XPM */\nstatic char *x[] = {\n"4 4 65535 200",\n"a c #ffffff",\n"aaaa"\n};\n')

# PICT: a 512-byte header, then opcodes with lengths beyond the data.
pict = b'\0' * 512 + struct.pack('>Hhhhh', 0xffff, 0, 0, 4000, 4000) + b'\x00\x11\x02\xff\x0c\x00'
pict += b'\xff\xfe' + b'\x00' * 22 + b'\x00\x98' + struct.pack('>H', 0x8000 | 400) + b'\0' * 8
put('pict_bad_opcodes.pct', pict)

def tiff(entries, data=b''):
    """A little-endian TIFF with one directory of (tag, type, count, value) entries."""
    out = b'II*\0' + struct.pack('<I', 8) + struct.pack('<H', len(entries))
    for tag, typ, count, value in sorted(entries):
        out += struct.pack('<HHII', tag, typ, count, value)
    return out + struct.pack('<I', 0) + data

base = 8 + 2 + 12 * 11 + 4
# 32-bit float RGB, strips cut short.
put('tiff_float_rgb.tif', tiff([(256, 4, 1, 64), (257, 4, 1, 64), (258, 3, 3, 32), (259, 3, 1, 1), (262, 3, 1, 2),
                                (273, 4, 1, base), (277, 3, 1, 3), (278, 4, 1, 64), (279, 4, 1, 49152),
                                (284, 3, 1, 1), (339, 3, 3, 3)], b'\0' * 64))
# LogLuv, compression 34676, cut short.
put('tiff_logluv.tif', tiff([(256, 4, 1, 64), (257, 4, 1, 64), (258, 3, 1, 16), (259, 3, 1, 34676),
                             (262, 3, 1, 32845), (273, 4, 1, base), (277, 3, 1, 3), (278, 4, 1, 64),
                             (279, 4, 1, 4000), (284, 3, 1, 1), (339, 3, 1, 2)], b'\x55' * 64))
# CCITT Group 3 with garbage code words.
put('tiff_ccitt_g3.tif', tiff([(256, 4, 1, 1728), (257, 4, 1, 64), (258, 3, 1, 1), (259, 3, 1, 3),
                               (262, 3, 1, 0), (273, 4, 1, base), (277, 3, 1, 1), (278, 4, 1, 64),
                               (279, 4, 1, 64), (284, 3, 1, 1), (292, 4, 1, 5)], bytes(range(64))))

# MNG with a huge declared frame.
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
mng = b'\x8aMNG\r\n\x1a\n' + chunk(b'MHDR', struct.pack('>7I', 60000, 60000, 1, 0, 0, 0, 1))
mng += chunk(b'IHDR', struct.pack('>IIBBBBB', 60000, 60000, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(b'\0' * 64))
put('mng_huge.mng', mng + chunk(b'MEND', b''))

# Two more were found by mutating small valid files and are kept as found:
# tiff_logluv_abort.tif (an invalid free in the LogLuv reader) and
# ico_huge.ico (an entry declaring 256 x 1573120 pixels).
