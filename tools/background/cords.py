"""The telephone's two cords and the wall socket: the coiled handset cord
from the left cup down onto the desk, and the line cord from the back of the
body to the socket behind the desk.
"""

import math

import cairo
import numpy as np

from cairo_paths import rounded_rectangle

from .layout import DESK_BACK_Y, IVORY, PHONE_BASE_Y
from .phone_parts import CX
from .raster import blur, composite, darken, filled, mask_of, shade, shift


def cord_points():
    """Centre line of the coiled handset cord, from the left cup to the body."""
    segs = [
        ((CX - 336, 512), (CX - 352, 570), (CX - 412, 630), (CX - 398, 712)),
        ((CX - 398, 712), (CX - 384, 770), (CX - 300, 780), (CX - 262, 752)),
        ((CX - 262, 752), (CX - 246, 740), (CX - 262, 722), (CX - 292, 700)),
    ]
    pts = []
    for p0, p1, p2, p3 in segs:
        for t in np.linspace(0, 1, 400, endpoint=False):
            u = 1 - t
            pts.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                        u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    pts = np.array(pts)
    seg = np.hypot(*np.diff(pts, axis=0).T)
    s = np.concatenate([[0], np.cumsum(seg)])
    return pts, s


def coil_geometry(pitch=7.2, radius=12.5, lean=0.5):
    """A helix around the cord's centre line, seen slightly from the side."""
    pts, s = cord_points()
    total = s[-1]
    phi = np.linspace(0, 2 * math.pi * total / pitch, int(total / pitch * 48))
    along = phi / (2 * math.pi) * pitch
    cx = np.interp(along, s, pts[:, 0])
    cy = np.interp(along, s, pts[:, 1])
    tx = np.gradient(cx)
    ty = np.gradient(cy)
    tl = np.hypot(tx, ty) + 1e-9
    tx, ty = tx / tl, ty / tl
    nx, ny = -ty, tx
    # Tighter coils where the cord lies slack on the desk.
    px = cx + nx * radius * np.cos(phi) + tx * radius * lean * np.sin(phi)
    py = cy + ny * radius * np.cos(phi) + ty * radius * lean * np.sin(phi)
    front = np.sin(phi) > 0
    return px, py, front, phi


def draw_coil(ctx):
    """Strokes the coiled cord half turn by half turn, the far halves first and darker."""
    px, py, front, phi = coil_geometry()
    half = np.floor(phi / math.pi).astype(int)
    runs = [np.nonzero(half == k)[0] for k in range(half.max() + 1)]

    def stroke_run(idx, width, rgba, dx=0.0, dy=0.0):
        if len(idx) < 2:
            return
        ctx.move_to(px[idx[0]] + dx, py[idx[0]] + dy)
        for i in idx[1:]:
            ctx.line_to(px[i] + dx, py[i] + dy)
        ctx.set_source_rgba(*rgba)
        ctx.set_line_width(width)
        ctx.stroke()

    ctx.save()
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    iv = IVORY
    for idx in runs:
        if not front[idx[len(idx) // 2]]:
            stroke_run(idx, 6.5, (0.20, 0.17, 0.12, 1))
            stroke_run(idx, 4.2, (iv[0] * 0.62, iv[1] * 0.60, iv[2] * 0.55, 1))
    for idx in runs:
        if front[idx[len(idx) // 2]]:
            stroke_run(idx, 7.0, (0.30, 0.25, 0.18, 1))
            stroke_run(idx, 5.2, (iv[0] * 0.95, iv[1] * 0.93, iv[2] * 0.88, 1))
            stroke_run(idx, 2.0, (1.0, 0.99, 0.95, 0.75), -0.8, -1.2)
    ctx.restore()


def coil_mask():
    """Coverage of the coiled cord, for its shadow."""
    px, py, _, _ = coil_geometry()

    def draw(c):
        c.set_line_width(8)
        c.set_line_join(cairo.LINE_JOIN_ROUND)
        c.move_to(px[0], py[0])
        for x, y in zip(px[1:], py[1:]):
            c.line_to(x, y)
        c.stroke()
    return mask_of(draw)


SOCKET = (CX + 398, 526.0)   # wall socket the line cord runs into


def socket_path(ctx):
    """Outline of the wall socket."""
    x, y = SOCKET
    rounded_rectangle(ctx, x - 20, y - 24, 40, 46, 6)


def draw_socket(ctx):
    """Small cream wall socket, so the line cord visibly goes somewhere."""
    m = filled(socket_path)
    darken(ctx, blur(shift(m, 8, 6), 6) * 0.5)
    composite(ctx, shade(m, IVORY * 0.9, round_r=5, round_k=2.5, gloss=0.25), m)
    ctx.save()
    ctx.set_source_rgba(0.3, 0.25, 0.18, 0.5)
    ctx.arc(SOCKET[0], SOCKET[1] - 11, 2.2, 0, 2 * math.pi)
    ctx.fill()
    ctx.restore()


def line_cord_path(ctx):
    """The line cord leaves the back of the body and runs off behind the desk."""
    ctx.move_to(CX + 250, PHONE_BASE_Y - 30)
    ctx.curve_to(CX + 330, PHONE_BASE_Y - 10, CX + 400, PHONE_BASE_Y - 40, CX + 404, 660)
    ctx.curve_to(CX + 408, 610, CX + 398, 590, CX + 398, DESK_BACK_Y + 2)
    ctx.line_to(SOCKET[0], SOCKET[1] + 16)


def draw_line_cord(ctx):
    """The line cord: a dark outline, the cream cord, and a highlight along its top."""
    ctx.save()
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    line_cord_path(ctx)
    ctx.set_source_rgb(0.28, 0.23, 0.17)
    ctx.set_line_width(9.5)
    ctx.stroke()
    line_cord_path(ctx)
    ctx.set_source_rgb(*(IVORY * 0.86))
    ctx.set_line_width(7.0)
    ctx.stroke()
    ctx.translate(-1.0, -1.4)
    line_cord_path(ctx)
    ctx.set_source_rgba(1, 1, 0.96, 0.6)
    ctx.set_line_width(2.2)
    ctx.stroke()
    ctx.restore()


def line_cord_mask():
    """Coverage of the line cord, for its shadow."""
    def draw(c):
        line_cord_path(c)
        c.set_line_width(9)
        c.stroke()
    return mask_of(draw)
