"""The calm, recessed places the editor's controls sit on: smoked-glass
plates behind the control groups, a round seat under each knob and a well
along the console under each slider.
"""

import math

import cairo

from cairo_paths import rounded_rectangle

from .layout import (KNOBS, LEFT_PLATE, NETWORK_PLATE, SCALE, SCENE_PLATE, SLIDERS, STYLE_PLATE,
                     TALKER_PLATE)
from .raster import blur, darken, filled, shift


def draw_plates(ctx):
    """The plates behind the control groups and the smaller one behind the scene selector."""
    draw_plate(ctx, LEFT_PLATE)
    draw_plate(ctx, STYLE_PLATE)
    draw_plate(ctx, NETWORK_PLATE)
    draw_plate(ctx, TALKER_PLATE)
    draw_plate(ctx, SCENE_PLATE, radius=10)


def draw_plate(ctx, rect, radius=14):
    """Smoked-glass plate: a darker, calm field behind a control group."""
    x, y, w, h = (v * SCALE for v in rect)
    r = radius * SCALE
    plate = filled(lambda c: rounded_rectangle(c, x, y, w, h, r))
    # Drop shadow first so the plate lifts off the wall slightly.
    darken(ctx, blur(shift(plate, 0, 8), 14) * (1 - plate) * 0.45)
    darken(ctx, plate * 0.55, (0.0, 0.02, 0.02))
    # Inner shadow along the top edge: a recessed look.
    inner = blur(1 - plate, 6) * plate
    darken(ctx, shift(inner, 0, 4) * 0.5)
    ctx.save()
    rounded_rectangle(ctx, x + 0.75, y + 0.75, w - 1.5, h - 1.5, r)
    grad = cairo.LinearGradient(0, y, 0, y + h)
    grad.add_color_stop_rgba(0.0, 1, 1, 1, 0.16)
    grad.add_color_stop_rgba(0.5, 1, 1, 1, 0.05)
    grad.add_color_stop_rgba(1.0, 1, 1, 1, 0.10)
    ctx.set_source(grad)
    ctx.set_line_width(1.5)
    ctx.stroke()
    ctx.restore()


def draw_knob_seats(ctx):
    """A shallow round seat under each knob, as if it were panel-mounted."""
    for x, y, w, h in KNOBS.values():
        cx, cy = (x + w / 2) * SCALE, (y + h / 2) * SCALE
        r = (w / 2 + 4) * SCALE
        seat = filled(lambda c: c.arc(cx, cy, r, 0, 2 * math.pi))
        darken(ctx, seat * 0.30)
        darken(ctx, shift(blur(1 - seat, 5) * seat, 0, 4) * 0.55)
        ctx.save()
        ctx.arc(cx, cy, r - 0.75, 0, 2 * math.pi)
        grad = cairo.LinearGradient(0, cy - r, 0, cy + r)
        grad.add_color_stop_rgba(0.0, 1, 1, 1, 0.0)
        grad.add_color_stop_rgba(1.0, 1, 1, 1, 0.16)
        ctx.set_source(grad)
        ctx.set_line_width(1.5)
        ctx.stroke()
        ctx.restore()


def draw_slider_wells(ctx):
    """Shallow recessed wells along the console so the faders sit in slots."""
    for x, y, w, h in SLIDERS.values():
        rx, ry, rw, rh = (x - 8) * SCALE, (y - 5) * SCALE, (w + 16) * SCALE, (h + 10) * SCALE
        well = filled(lambda c: rounded_rectangle(c, rx, ry, rw, rh, rh / 2))
        darken(ctx, well * 0.35)
        darken(ctx, shift(blur(1 - well, 4) * well, 0, 3) * 0.6)
        ctx.save()
        rounded_rectangle(ctx, rx + 0.5, ry + 0.5, rw - 1, rh - 1, rh / 2 - 0.5)
        grad = cairo.LinearGradient(0, ry, 0, ry + rh)
        grad.add_color_stop_rgba(0.0, 1, 1, 1, 0.0)
        grad.add_color_stop_rgba(1.0, 1, 1, 1, 0.12)
        ctx.set_source(grad)
        ctx.set_line_width(1.2)
        ctx.stroke()
        ctx.restore()
