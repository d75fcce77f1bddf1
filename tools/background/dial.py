"""The rotary dial on the telephone's sloped face.

The face leans back, so the dial is drawn in a squashed space (dial_space)
where its circles come out as ellipses.
"""

import math

import cairo
import numpy as np

from .layout import DIAL_FONT, IVORY
from .logo import draw_logo
from .phone_parts import CX
from .raster import YY, blur, composite, darken, filled, shade, shift, smoothstep

DIAL_C = (CX, 620.0)
DIAL_SQUASH = 0.78      # the dial face leans back, so circles read as ellipses
DIAL_R = 128.0
HOLE_RING = 90.0
HOLE_R = 19.0
FINGER_STOP_DEG = -28.0


def dial_space(ctx):
    """Moves the context into the dial's space: origin at its centre, squashed."""
    ctx.translate(*DIAL_C)
    ctx.scale(1.0, DIAL_SQUASH)


def hole_angle(i):
    """Digit 1 sits at two o'clock and the rest follow anticlockwise."""
    return math.radians(30.0 + 30.0 * i)


def circle_path(r, cx=0.0, cy=0.0):
    """A path function for a circle of radius r in the dial's space."""
    def path(ctx):
        ctx.save()
        dial_space(ctx)
        ctx.arc(cx, cy, r, 0, 2 * math.pi)
        ctx.restore()
    return path


def draw_dial(ctx):
    """Seat, number card, finger wheel, centre label and finger stop, back to front."""
    card = filled(circle_path(DIAL_R - 4))
    draw_seat(ctx)
    draw_number_card(ctx, card)
    draw_finger_wheel(ctx, card)
    draw_centre_label(ctx)
    draw_finger_stop(ctx)


def draw_seat(ctx):
    """Recessed seat: a soft shadow ring inside a slightly raised bezel."""
    bezel = filled(circle_path(DIAL_R + 14))
    seat = filled(circle_path(DIAL_R + 2))
    composite(ctx, shade(bezel, IVORY * 0.98, ny=-0.25, round_r=6, round_k=3.0, gloss=0.35), bezel)
    inner = seat * np.clip(1 - blur(1 - seat, 6), 0, 1) ** 0.6
    composite(ctx, np.array([0.05, 0.04, 0.02]), (seat - inner) * 0.9 + seat * 0.08)


def draw_number_card(ctx, card):
    """Number ring: white card with the digits that show through the holes."""
    composite(ctx, shade(card, np.array([0.96, 0.95, 0.91]), ny=-0.25, round_r=3, round_k=1.0,
                         gloss=0.15, shininess=20), card)
    ctx.save()
    dial_space(ctx)
    ctx.select_font_face(DIAL_FONT, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(19)
    ctx.set_source_rgb(0.12, 0.11, 0.10)
    for i in range(10):
        a = hole_angle(i)
        label = str((i + 1) % 10)
        ext = ctx.text_extents(label)
        hx, hy = HOLE_RING * math.cos(a), -HOLE_RING * math.sin(a)
        ctx.move_to(hx - ext.x_bearing - ext.width / 2, hy - ext.y_bearing - ext.height / 2)
        ctx.show_text(label)
    # A thin red ring and tick marks, as on period number cards.
    ctx.set_source_rgba(0.62, 0.12, 0.10, 0.85)
    ctx.set_line_width(1.6)
    ctx.arc(0, 0, DIAL_R - 12, 0, 2 * math.pi)
    ctx.stroke()
    ctx.restore()


def wheel_path(c):
    """Finger wheel: a disc a bit smaller than the card, with ten holes."""
    c.save()
    dial_space(c)
    c.arc(0, 0, DIAL_R - 14, 0, 2 * math.pi)
    c.new_sub_path()
    for i in range(10):
        a = hole_angle(i)
        c.new_sub_path()
        c.arc_negative(HOLE_RING * math.cos(a), -HOLE_RING * math.sin(a), HOLE_R, 2 * math.pi, 0)
    c.restore()


def draw_finger_wheel(ctx, card):
    """The cream finger wheel, floating above the card."""
    wheel_mask = filled(wheel_path)
    # The wheel floats above the card: its shadow falls down-right into the holes.
    darken(ctx, shift(blur(wheel_mask, 3), 3, 5) * card * (1 - wheel_mask) * 0.55)
    composite(ctx, shade(wheel_mask, IVORY * 1.02, ny=-0.28, round_r=5, round_k=3.2,
                         gloss=0.45, shininess=44), wheel_mask)


def draw_centre_label(ctx):
    """Centre label with the maker's mark."""
    label = filled(circle_path(36))
    composite(ctx, shade(label, np.array([0.97, 0.96, 0.92]), ny=-0.25, round_r=2, round_k=1.0,
                         gloss=0.2), label)
    ctx.save()
    dial_space(ctx)
    ctx.set_source_rgba(0.62, 0.12, 0.10, 0.9)
    ctx.set_line_width(1.4)
    ctx.arc(0, 0, 31, 0, 2 * math.pi)
    ctx.stroke()
    draw_logo(ctx, 0, 0, 15, (0.62, 0.12, 0.10), 1.8)
    ctx.restore()


def draw_finger_stop(ctx):
    """Chrome finger stop at the wheel's rim, lit brighter towards the desk."""
    a = math.radians(FINGER_STOP_DEG)

    def stop(c):
        c.save()
        dial_space(c)
        c.rotate(-a)
        c.move_to(DIAL_R - 22, -5)
        c.curve_to(DIAL_R - 4, -6, DIAL_R + 8, -3, DIAL_R + 10, 4)
        c.curve_to(DIAL_R + 8, 8, DIAL_R - 4, 6, DIAL_R - 22, 5)
        c.close_path()
        c.restore()
    m = filled(stop)
    darken(ctx, shift(blur(m, 2), 2, 4) * 0.5)
    chrome = np.stack([0.55 + 0.45 * smoothstep(560, 660, YY)] * 3, axis=-1) * np.array([0.92, 0.92, 0.95])
    composite(ctx, shade(m, chrome, round_r=3, round_k=4.0, gloss=0.9, shininess=60), m)
