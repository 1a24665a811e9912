#!/usr/bin/python3
"""Reference values of the CSS cubic-bezier() easing, computed exactly.

For each curve (x1, y1, x2, y2) and progress u, the parameter t with X(t) = u
is found by bisection over exact fractions until the bracket is narrower than
2^-60, and Y(t) is evaluated exactly. The control values and progresses are
first rounded to 32-bit floats, the precision the engine works in, so that
both sides ease the same curve.

Writes one line per value: x1 y1 x2 y2 u y (the inputs in the shortest text
that reads back as the same value, y with 17 significant digits).

    /usr/bin/python3 css_cubic_bezier_oracle.py > css_cubic_bezier.txt
"""
import struct
from fractions import Fraction

CURVES = [
    (0.0, 0.0, 0.58, 1.0),   # the tone shape's default, CSS ease-out
    (0.25, 0.1, 0.25, 1.0),  # CSS ease
    (0.42, 0.0, 1.0, 1.0),   # CSS ease-in
    (0.42, 0.0, 0.58, 1.0),  # CSS ease-in-out
    (0.0, 0.0, 1.0, 1.0),    # linear
    (0.1, 0.9, 0.9, 0.1),
    (0.3, 0.7, 0.6, 0.2),
    (0.75, 0.25, 0.25, 0.75),
]


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def coordinate(t, c1, c2):
    s = 1 - t
    return 3 * s * s * t * c1 + 3 * s * t * t * c2 + t * t * t


def ease(u, x1, y1, x2, y2):
    lo, hi = Fraction(0), Fraction(1)
    while hi - lo > Fraction(1, 2**60):
        mid = (lo + hi) / 2
        if coordinate(mid, x1, x2) < u:
            lo = mid
        else:
            hi = mid
    y = coordinate((lo + hi) / 2, y1, y2)
    return min(max(y, Fraction(0)), Fraction(1))


def main():
    progresses = [f32(k / 32) for k in range(33)] + [f32(v) for v in (0.001, 0.1, 0.3, 0.7, 0.9, 0.999)]
    for curve in CURVES:
        x1, y1, x2, y2 = (f32(v) for v in curve)
        for u in progresses:
            y = ease(Fraction(u), Fraction(x1), Fraction(y1), Fraction(x2), Fraction(y2))
            print(f"{x1!r} {y1!r} {x2!r} {y2!r} {u!r} {float(y):.17g}")


if __name__ == "__main__":
    main()
