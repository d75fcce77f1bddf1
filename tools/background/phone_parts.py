"""Outlines of the telephone's moulded parts, as cairo paths in picture pixels.

Kept apart from their shading so that the dial, the cords and the body's
drawing can all place themselves against the same outlines.
"""

import math

import numpy as np

from .layout import PHONE_BASE_Y, PHONE_X
from .raster import filled

CX = PHONE_X  # every outline is written about the phone's centre line


def shell_path(ctx):
    """Body seen from the front and a little above: wide foot, rounded top."""
    b = PHONE_BASE_Y
    ctx.move_to(CX - 300, b - 14)
    ctx.curve_to(CX - 296, b - 110, CX - 280, b - 205, CX - 244, b - 262)
    ctx.curve_to(CX - 222, b - 292, CX - 190, b - 302, CX - 140, b - 304)
    ctx.line_to(CX + 140, b - 304)
    ctx.curve_to(CX + 190, b - 302, CX + 222, b - 292, CX + 244, b - 262)
    ctx.curve_to(CX + 280, b - 205, CX + 296, b - 110, CX + 300, b - 14)
    ctx.curve_to(CX + 200, b + 2, CX - 200, b + 2, CX - 300, b - 14)
    ctx.close_path()


def top_face_path(ctx):
    """The upward-facing part of the body, above the sloped dial face."""
    b = PHONE_BASE_Y
    ctx.move_to(CX - 320, b - 330)
    ctx.line_to(CX + 320, b - 330)
    ctx.line_to(CX + 320, b - 250)
    ctx.curve_to(CX + 150, b - 222, CX - 150, b - 222, CX - 320, b - 250)
    ctx.close_path()


def plinth_path(ctx):
    """Darker base plate the shell stands on, a thin band along its foot."""
    b = PHONE_BASE_Y
    ctx.move_to(CX - 306, b - 20)
    ctx.curve_to(CX - 200, b - 4, CX + 200, b - 4, CX + 306, b - 20)
    ctx.line_to(CX + 304, b - 8)
    ctx.curve_to(CX + 200, b + 8, CX - 200, b + 8, CX - 304, b - 8)
    ctx.close_path()


def horn_path(ctx, side):
    """One of the two cradle horns the handset rests on; side is -1 (left) or 1 (right)."""
    b = PHONE_BASE_Y
    x = CX + side * 168
    ctx.move_to(x - 52, b - 290)
    ctx.curve_to(x - 48, b - 350, x - 34, b - 378, x, b - 380)
    ctx.curve_to(x + 34, b - 378, x + 48, b - 350, x + 52, b - 290)
    ctx.close_path()


HANDSET_Y = 400.0


def cup_path(ctx, side):
    """Ear or mouth cup: a bell swelling out of the handle end to a round cap.

    Drawn for the left end and mirrored, so both ends match exactly.
    """
    y = HANDSET_Y
    ctx.save()
    ctx.translate(CX, 0)
    ctx.scale(side, 1)
    x = -290
    ctx.move_to(x + 60, y - 10)
    ctx.curve_to(x + 70, y + 30, x + 92, y + 52, x + 86, y + 84)
    ctx.curve_to(x + 80, y + 112, x - 80, y + 112, x - 86, y + 84)
    ctx.curve_to(x - 92, y + 52, x - 60, y + 10, x - 34, y - 22)
    ctx.close_path()
    ctx.restore()


def handle_path(ctx):
    """Handle: higher in the middle, rounding over at both ends."""
    y = HANDSET_Y
    ctx.move_to(CX - 328, y + 2)
    ctx.curve_to(CX - 332, y - 26, CX - 300, y - 32, CX - 220, y - 36)
    ctx.curve_to(CX - 100, y - 44, CX + 100, y - 44, CX + 220, y - 36)
    ctx.curve_to(CX + 300, y - 32, CX + 332, y - 26, CX + 328, y + 2)
    ctx.curve_to(CX + 324, y + 22, CX + 290, y + 20, CX + 220, y + 14)
    ctx.curve_to(CX + 100, y + 6, CX - 100, y + 6, CX - 220, y + 14)
    ctx.curve_to(CX - 290, y + 20, CX - 324, y + 22, CX - 328, y + 2)
    ctx.close_path()


def handset_mask():
    """Coverage of the whole handset: handle and both cups."""
    # Parts are filled one by one: overlapping sub-paths of opposite winding
    # would otherwise cancel out and punch holes.
    return np.maximum.reduce([filled(handle_path),
                              filled(lambda c: cup_path(c, -1)),
                              filled(lambda c: cup_path(c, 1))])


def cup_rim_path(ctx, side):
    """Perforated cap at the bottom of each cup, seen edge-on as an ellipse."""
    x = CX + side * 290
    y = HANDSET_Y + 96
    ctx.save()
    ctx.translate(x, y)
    ctx.scale(1.0, 0.16)
    ctx.arc(0, 0, 74, 0, 2 * math.pi)
    ctx.restore()
