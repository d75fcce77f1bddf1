#!/usr/bin/python3
"""Draws the editor background of Murmuline Effects: resources/backgroundImage.png.

A cream desk telephone on a walnut desk in front of a bottle-green wall, with
recessed plates where the editor puts its knobs and sliders, and the captions
for those controls.

Run it with Debian's Python, from the repository root:

    /usr/bin/python3 tools/draw_background.py [OUTPUT.png]

Needs the Debian packages python3-cairo, python3-numpy, fontconfig,
fonts-cantarell and fonts-urw-base35. The output is the same bytes on every
run: the grain comes from a fixed seed and cairo writes no time stamp into
the PNG.

The drawing is in the package background/ beside this file: layout.py holds
where everything goes (the controls' places among it, which the editor's test
compares with the editor), and each other module draws one layer. This file
only puts the layers on the canvas in order, back to front.
"""

import os
import sys

import cairo

from background.layout import H, W
from background.lettering import check_fonts, draw_captions, draw_maker_mark, draw_title
from background.plates import draw_knob_seats, draw_plates, draw_slider_wells
from background.room import paint_room
from background.telephone import draw_phone


def render(path):
    """Draws the whole picture and writes it to path as a PNG."""
    surf = cairo.ImageSurface(cairo.FORMAT_RGB24, W, H)
    ctx = cairo.Context(surf)
    paint_room(ctx)
    draw_phone(ctx)
    draw_plates(ctx)
    draw_knob_seats(ctx)
    draw_slider_wells(ctx)
    draw_title(ctx)
    draw_maker_mark(ctx)
    draw_captions(ctx)
    surf.flush()
    # RGB24 surfaces are written as 8-bit RGB without alpha.
    surf.write_to_png(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "backgroundImage.png")
    check_fonts()
    render(os.path.normpath(out))


if __name__ == "__main__":
    main()
