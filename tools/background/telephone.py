"""The cream desk telephone standing on the desk: its shadows, the body with
its dial, the body's mirror image in the varnish, the handset in its cradle
and both cords.
"""

import math

import cairo
import numpy as np

from .cords import coil_mask, draw_coil, draw_line_cord, draw_socket, line_cord_mask
from .dial import draw_dial
from .layout import DESK_BACK_Y, DESK_FRONT_Y, IVORY, PHONE_BASE_Y, H, W
from .phone_parts import (CX, cup_rim_path, handset_mask, horn_path, plinth_path, shell_path,
                          top_face_path)
from .raster import XX, YY, blur, composite, darken, filled, shade, shift, smoothstep


def draw_phone(ctx):
    """Draws the telephone back to front over the room."""
    shell = filled(shell_path)
    handset = handset_mask()
    horns = np.maximum(filled(lambda c: horn_path(c, -1)), filled(lambda c: horn_path(c, 1)))
    cast_shadows(ctx, shell, handset, horns)

    # The body is drawn on its own layer first so the varnished desk can
    # show a faint mirror image of it.
    layer = body_layer(shell, horns)
    draw_reflection(ctx, layer)
    draw_socket(ctx)
    draw_line_cord(ctx)
    ctx.set_source_surface(layer, 0, 0)
    ctx.paint()

    draw_handset(ctx, handset, shell, horns)
    draw_strain_relief(ctx)
    draw_coil(ctx)


def ellipse_path(cx, cy, rx, ry):
    """A path function for an ellipse centred on (cx, cy) with radii rx and ry."""
    def path(c):
        c.save()
        c.translate(cx, cy)
        c.scale(rx, ry)
        c.arc(0, 0, 1, 0, 2 * math.pi)
        c.restore()
    return path


def cast_shadows(ctx, shell, handset, horns):
    """The shadows the phone and its cords throw on the desk and the wall."""
    # Shadows on the desk: a tight contact shadow and a broad soft one pushed
    # away from the light (to the right and back).
    foot = filled(ellipse_path(CX + 10, PHONE_BASE_Y - 8, 330, 30))
    broad = filled(ellipse_path(CX + 70, PHONE_BASE_Y - 30, 390, 70))
    desk_only = (YY > DESK_BACK_Y) & (YY < DESK_FRONT_Y + 2)
    darken(ctx, blur(broad, 26) * 0.55 * desk_only)
    darken(ctx, blur(foot, 7) * 0.75 * desk_only)
    # A faint shadow on the wall from the lamp in front and to the left.
    silhouette = np.maximum.reduce([shell, handset, horns])
    wall_only = YY < DESK_BACK_Y
    darken(ctx, blur(shift(silhouette, 70, 30), 34) * 0.28 * wall_only)
    above_edge = YY < DESK_FRONT_Y + 2
    darken(ctx, blur(shift(coil_mask(), 8, 6), 4) * desk_only * 0.6)
    darken(ctx, blur(shift(line_cord_mask(), 8, 6), 4) * above_edge * 0.6)


def body_layer(shell, horns):
    """A transparent layer with the plinth, the cradle horns, the shell and its dial."""
    layer = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
    lctx = cairo.Context(layer)
    # Plinth: darker base plate under the shell.
    plinth = filled(plinth_path)
    composite(lctx, shade(plinth, np.array([0.38, 0.33, 0.26]), round_r=3, gloss=0.1), plinth)

    # Cradle horns sit behind the handset.
    composite(lctx, shade(horns, IVORY, ny=-0.15, round_r=16, round_k=2.6), horns)

    composite(lctx, shell_colours(shell), shell)
    draw_moulding_line(lctx)
    draw_dial(lctx)
    return layer


def shell_colours(shell):
    """The lit shell: the top faces up into the light, the dial face leans back."""
    top = blur(filled(top_face_path), 10)
    ny = -0.95 * top - 0.32 * (1 - top)
    # Sides curve away: a broad lateral tilt across the body's width.
    nx = np.clip((XX - CX) / 300.0, -1, 1) ** 3 * 0.55
    body = shade(shell, IVORY, nx=nx, ny=ny, round_r=26, round_k=2.4, ambient=0.36, diffuse=0.58,
                 gloss=0.30, shininess=30)
    # Ambient occlusion low on the body, where it meets the desk.
    ao = smoothstep(PHONE_BASE_Y - 80, PHONE_BASE_Y, YY)
    body *= (1.0 - 0.25 * ao)[..., None]
    return body


def draw_moulding_line(ctx):
    """Crease between top and dial face, a moulding line: a shadow with a highlight under it."""
    ctx.save()
    shell_path(ctx)
    ctx.clip()
    b = PHONE_BASE_Y
    ctx.move_to(CX - 262, b - 246)
    ctx.curve_to(CX - 120, b - 226, CX + 120, b - 226, CX + 262, b - 246)
    ctx.set_source_rgba(0.35, 0.28, 0.18, 0.28)
    ctx.set_line_width(2.0)
    ctx.stroke()
    ctx.move_to(CX - 262, b - 243)
    ctx.curve_to(CX - 120, b - 223, CX + 120, b - 223, CX + 262, b - 243)
    ctx.set_source_rgba(1, 1, 0.95, 0.25)
    ctx.set_line_width(1.2)
    ctx.stroke()
    ctx.restore()


def draw_reflection(ctx, layer, base_y=PHONE_BASE_Y - 2, depth=46.0, strength=0.20):
    """Mirror the body in the desk's varnish, fading quickly with distance."""
    layer.flush()
    data = np.ndarray((H, layer.get_stride() // 4, 4), dtype=np.uint8, buffer=layer.get_data())
    pre = data[:, :W].astype(np.float64) / 255.0
    rows = np.clip((2 * base_y - np.arange(H)).astype(int), 0, H - 1)
    mirrored = pre[rows]
    below = np.maximum(YY - base_y, 0.0)
    fade = np.exp(-below / depth) * (YY > base_y) * (YY < DESK_FRONT_Y)
    alpha = blur(mirrored[..., 3], 2) * fade * strength
    rgb = np.stack([mirrored[..., 2], mirrored[..., 1], mirrored[..., 0]], axis=-1)
    rgb = rgb / np.maximum(mirrored[..., 3:4], 1e-6)
    composite(ctx, blur(rgb, 2), alpha)


def draw_handset(ctx, handset, shell, horns):
    """The handset in its cradle, with the perforated caps of its cups."""
    # Handset casts a soft shadow onto the body and horns.
    darken(ctx, blur(shift(handset, 10, 16), 10) * np.maximum(shell, horns) * (1 - handset) * 0.45)
    composite(ctx, shade(handset, IVORY * 1.01, ny=-0.18, round_r=22, round_k=2.6,
                         gloss=0.42, shininess=34), handset)
    for side in (-1, 1):
        rim = filled(lambda c, s=side: cup_rim_path(c, s))
        composite(ctx, np.array([0.47, 0.40, 0.30]), rim * 0.55)


def draw_strain_relief(ctx):
    """Short sleeve where the coiled cord leaves the handset cup."""
    def sleeve(c):
        c.move_to(CX - 348, 496)
        c.line_to(CX - 324, 496)
        c.line_to(CX - 327, 522)
        c.line_to(CX - 345, 522)
        c.close_path()
    m = filled(sleeve)
    composite(ctx, shade(m, IVORY * 0.92, round_r=5, round_k=3.0, gloss=0.3), m)
