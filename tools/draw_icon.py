#!/usr/bin/python3
"""Draws the application icon of Murmuline Effects into packaging/icons/.

A cream telephone handset on the editor's bottle-green, with three sound
arcs rising from the earpiece. Writes the scalable SVG and the PNG sizes the
desktop asks for most: 48, 128 and 256 pixels.

Run it with Debian's Python, from the repository root, when the design changes:

    /usr/bin/python3 tools/draw_icon.py [OUTPUT-FOLDER]

Needs the Debian package python3-cairo. Every shape is a vector path, so the
PNG sizes are drawn from the same design rather than scaled from one picture.
"""

import math
import os
import sys

import cairo

from cairo_paths import rounded_rectangle

# The design is laid out on a 256-unit square; each output scales it.
UNITS = 256.0
PNG_SIZES = (48, 128, 256)

WALL_LIGHT = (0.16, 0.39, 0.30)
WALL_DARK = (0.07, 0.20, 0.15)
CREAM = (0.95, 0.91, 0.80)
CREAM_SHADE = (0.80, 0.74, 0.60)
SHADOW = (0.0, 0.0, 0.0, 0.30)
ARC_COLOUR = (0.96, 0.80, 0.45)


def tile(ctx):
    """The rounded green square everything sits on."""
    rounded_rectangle(ctx, 8, 8, 240, 240, 48)
    gradient = cairo.LinearGradient(0, 8, 0, 248)
    gradient.add_color_stop_rgb(0, *WALL_LIGHT)
    gradient.add_color_stop_rgb(1, *WALL_DARK)
    ctx.set_source(gradient)
    ctx.fill()


def handset_path(ctx):
    """The handset lying along the x axis, centred on the origin: a curved grip
    with the earpiece (right) and mouthpiece (left) cups hanging below it."""
    # Grip: a thick band that bows upwards like the real thing.
    ctx.move_to(-78, -4)
    ctx.curve_to(-40, -34, 40, -34, 78, -4)
    ctx.line_to(78, 18)
    ctx.curve_to(40, -8, -40, -8, -78, 18)
    ctx.close_path()
    # The two cups.
    for centre in (-70, 70):
        rounded_rectangle(ctx, centre - 26, -2, 52, 40, 14)


def handset(ctx):
    ctx.save()
    ctx.translate(114, 146)
    ctx.rotate(-math.pi / 4)
    ctx.scale(0.9, 0.9)

    # A soft drop shadow under the handset.
    ctx.save()
    ctx.translate(5, 7)
    handset_path(ctx)
    ctx.set_source_rgba(*SHADOW)
    ctx.fill()
    ctx.restore()

    handset_path(ctx)
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
    body = cairo.LinearGradient(0, -30, 0, 40)
    body.add_color_stop_rgb(0, *CREAM)
    body.add_color_stop_rgb(1, *CREAM_SHADE)
    ctx.set_source(body)
    ctx.fill()
    ctx.restore()


def sound_arcs(ctx):
    """Three arcs spreading from the earpiece towards the top right corner."""
    ctx.save()
    ctx.set_source_rgb(*ARC_COLOUR)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    centre_x, centre_y = 160, 96
    for index, radius in enumerate((32, 54, 76)):
        ctx.set_line_width(13 - 2 * index)
        ctx.arc(centre_x, centre_y, radius, -math.pi * 0.46, -math.pi * 0.04)
        ctx.stroke()
    ctx.restore()


def draw(ctx, size):
    ctx.scale(size / UNITS, size / UNITS)
    tile(ctx)
    sound_arcs(ctx)
    handset(ctx)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join("packaging", "icons")
    os.makedirs(folder, exist_ok=True)

    svg_path = os.path.join(folder, "murmuline-effects.svg")
    surface = cairo.SVGSurface(svg_path, UNITS, UNITS)
    draw(cairo.Context(surface), UNITS)
    surface.finish()

    for size in PNG_SIZES:
        surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
        draw(cairo.Context(surface), size)
        surface.write_to_png(os.path.join(folder, "murmuline-effects-%d.png" % size))


if __name__ == "__main__":
    main()
