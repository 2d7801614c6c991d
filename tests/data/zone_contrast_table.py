#!/usr/bin/env python3
"""Reference entries of the zone-contrast table, evaluated in 50-digit decimal
arithmetic from the curve's definition (independent of the C++ code).

For gains g (shadows = midtones = highlights = g, offsets 0):
  t    = i / 65535 rounded to a 32-bit float
  k(t) = 5 (1-t)^4 t g + 10 (1-t)^3 t^2 g + 10 (1-t)^2 t^3 g + 5 (1-t) t^4 g + t^5
  k > 0: s = (sig(t) - sig(0)) / (sig(1) - sig(0)),  sig(x) = 1 / (1 + e^(k (0.5 - x)))
  k < 0: a = 1/(e^(0.5 k) + 1), b = 1/(e^(-0.5 k) + 1), y = a + t (b - a),
         s = 0.5 - ln((1 - y) / y) / k
  k = 0: s = t
  entry = round-half-even(clamp(float32(s) * 65535, 0, 65535))
Writes zone_contrast_table.txt: the index list, then one line per gain.
"""
import struct
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 50


def f32(x):
    """Nearest 32-bit float (ties to even) of an exact rational, as a Fraction."""
    x = Fraction(x)
    if x == 0:
        return Fraction(0)
    sign = -1 if x < 0 else 1
    x = abs(x)
    e = 0
    while x >= 2 ** (e + 1):
        e += 1
    while x < 2 ** e:
        e -= 1
    scale = Fraction(2) ** (23 - e)
    q = x * scale
    n = q.numerator // q.denominator
    rem = q - n
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return sign * Fraction(n) / scale


def dec(fr):
    return Decimal(fr.numerator) / Decimal(fr.denominator)


def entry(i, g):
    t = f32(Fraction(i, 65535))
    td = dec(t)
    gd = dec(g)
    u = 1 - td
    k = 5 * u**4 * td * gd + 10 * u**3 * td**2 * gd + 10 * u**2 * td**3 * gd + 5 * u * td**4 * gd + td**5
    half = Decimal("0.5")
    if k == 0:
        s = td
    elif k > 0:
        sig = lambda x: 1 / (1 + (k * (half - x)).exp())
        s = (sig(td) - sig(Decimal(0))) / (sig(Decimal(1)) - sig(Decimal(0)))
    else:
        a = 1 / ((half * k).exp() + 1)
        b = 1 / ((k * (half - 1)).exp() + 1)
        y = a + td * (b - a)
        s = half - ((1 - y) / y).ln() / k
    s32 = f32(Fraction(s))
    v = s32 * 65535
    if v <= 0:
        return 0
    if v >= 65535:
        return 65535
    n = v.numerator // v.denominator
    rem = v - n
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return n


def main():
    idx = sorted(set(list(range(0, 700)) + list(range(700, 65536, 31)) + list(range(32740, 32791))
                     + list(range(65490, 65536))))
    gains = [0.0, -0.2, -1.0, 20.0, -20.0]
    with open("zone_contrast_table.txt", "w") as out:
        out.write(" ".join(str(i) for i in idx) + "\n")
        for g in gains:
            gf = f32(Fraction(struct.unpack("f", struct.pack("f", g))[0]))
            out.write(repr(g) + ": " + " ".join(str(entry(i, gf)) for i in idx) + "\n")


if __name__ == "__main__":
    main()
