"""The maker's mark, drawn both on the dial's centre label and beside the
maker's name above the scene selector."""

import math

import cairo


def draw_logo(ctx, x, y, r, color, width):
    """Maker's mark: a ring with three arcs, a murmur spreading out."""
    ctx.save()
    ctx.translate(x, y)
    ctx.set_source_rgb(*color)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_width(width)
    ctx.arc(0, 0, r, 0, 2 * math.pi)
    ctx.stroke()
    ctx.arc(-r * 0.38, 0, r * 0.16, 0, 2 * math.pi)
    ctx.fill()
    for k, rr in enumerate((0.38, 0.62, 0.86)):
        ctx.arc(-r * 0.38, 0, r * rr, math.radians(-42), math.radians(42))
        ctx.set_line_width(width * (1.0 - 0.15 * k))
        ctx.stroke()
    ctx.restore()

