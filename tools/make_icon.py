#!/usr/bin/python3
"""Draws the editor's application icon: a 256x256 RGBA PNG, a rose rounded
square holding a white eighth note over three pitch lines.

    /usr/bin/python3 tools/make_icon.py editor/ui/assets/velmora_icon.png
    /usr/bin/python3 tools/make_icon.py editor/ui/assets/titlebar_icon_32.png 32

The optional size scales the drawing down for the title bar's marks.
"""
import sys

from PIL import Image, ImageDraw

SIZE = 256
SCALE = 4  # drawn large and scaled down for smooth edges


def draw():
    big = SIZE * SCALE
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    pen = ImageDraw.Draw(image)
    s = SCALE
    pen.rounded_rectangle((8 * s, 8 * s, 248 * s, 248 * s), radius=52 * s, fill=(219, 39, 119, 255))
    for y in (92, 128, 164):
        pen.rounded_rectangle((40 * s, (y - 3) * s, 216 * s, (y + 3) * s), radius=3 * s,
                              fill=(255, 255, 255, 90))
    pen.ellipse((70 * s, 150 * s, 128 * s, 196 * s), fill=(255, 255, 255, 255))
    pen.rectangle((116 * s, 62 * s, 128 * s, 174 * s), fill=(255, 255, 255, 255))
    pen.polygon([(128 * s, 62 * s), (182 * s, 96 * s), (182 * s, 120 * s), (128 * s, 90 * s)],
                fill=(255, 255, 255, 255))
    return image.resize((SIZE, SIZE), Image.LANCZOS)


if __name__ == "__main__":
    image = draw()
    if len(sys.argv) > 2:
        size = int(sys.argv[2])
        image = image.resize((size, size), Image.LANCZOS)
    image.save(sys.argv[1], optimize=True)
