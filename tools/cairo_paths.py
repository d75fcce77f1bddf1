"""Paths the picture generators (background/, draw_icon.py) both draw."""

import math


def rounded_rectangle(ctx, x, y, w, h, r):
    """Adds a closed rectangle with corners of radius r to the cairo context's path."""
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()
