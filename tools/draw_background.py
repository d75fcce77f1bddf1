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

The picture is twice the editor's size so that it stays sharp on HiDPI
screens. Layout numbers are written in editor (window) pixels, as the editor
code uses them, and multiplied by SCALE where they are drawn.
"""

import math
import os
import shutil
import subprocess
import sys

import cairo
import numpy as np

from cairo_paths import rounded_rectangle

SCALE = 2
WIN_W, WIN_H = 800, 500
W, H = WIN_W * SCALE, WIN_H * SCALE

# Where the editor puts its controls, in window pixels (x, y, w, h). The
# background keeps these areas plain so the controls read well on top.
KNOBS = {
    "strength": (64, 129, 72, 72),
    "lofi": (64, 270, 72, 72),
    "style": (613, 154, 158, 158),
    "codec": (598, 34, 56, 56),
    "packetLoss": (702, 34, 56, 56),
    "voiceProcessing": (332, 88, 56, 56),
    "dtx": (436, 88, 56, 56),
}
# The scene selector: previous, the scene's name (a menu), next.
SCENE_SELECTOR = (34, 54, 236, 28)
SLIDERS = {
    "input": (50, 426, 218, 22),
    "mix": (291, 426, 218, 22),
    "output": (532, 426, 218, 22),
}

# Captions: text, horizontal centre, top of the lettering (window pixels),
# and whether it is the headline control.
CAPTIONS = [
    ("Strength", 100, 213, False),
    ("Lo-fi", 100, 354, False),
    ("Style", 692, 326, True),
    ("In", 159, 460, False),
    ("Mix", 400, 460, False),
    ("Out", 641, 460, False),
    ("Codec", 626, 100, False),
    ("Packet Loss", 730, 100, False),
    ("Voice Processing", 360, 152, False),
    ("DTX", 464, 152, False),
]

# Plates behind the control groups (window pixels: x, y, w, h). They start
# above the value pop-ups (24 px above each control) so those sit on the plate.
LEFT_PLATE = (34, 96, 132, 282)
STYLE_PLATE = (600, 122, 184, 242)
# The call's network, Codec and Packet Loss, in the wall's free corner above the
# Style plate: right of the title, clear of the phone, ending 6 px above Style.
NETWORK_PLATE = (548, 4, 236, 112)
# The talker's phone, Voice Processing and DTX, on the wall under the title and
# above the telephone's handset.
TALKER_PLATE = (282, 60, 236, 110)
# Behind the scene selector, under the maker's mark and above the left plate.
SCENE_PLATE = (28, 49, 248, 38)
CONSOLE_TOP = 398  # the dark console strip under the desk carries the sliders

TITLE = "Murmuline Effects"
MAKER = "MURMULINE"

CAPTION_FONT = "Cantarell"          # fonts-cantarell
TITLE_FONT = "P052"                 # fonts-urw-base35 (a Palatino design)
DIAL_FONT = "Nimbus Sans"           # fonts-urw-base35

# Scene geometry in picture pixels.
HORIZON_Y = 250.0      # eye level; the desk is seen from above
DESK_BACK_Y = 560.0    # where the desk meets the wall
DESK_FRONT_Y = 778.0   # front edge of the desk top
DESK_LIP_Y = CONSOLE_TOP * SCALE  # bottom of the desk's front edge
FOCAL = 1400.0
PERSPECTIVE_K = (DESK_FRONT_Y - HORIZON_Y) * 100.0  # front edge at depth 100

PHONE_X = 762.0        # centre line of the telephone
PHONE_BASE_Y = 742.0   # where the phone stands on the desk

IVORY = np.array([0.925, 0.875, 0.755])
CREAM_TEXT = (0.97, 0.94, 0.86)
WALL_GREEN = np.array([0.050, 0.165, 0.150])   # deep bottle green, bluer than the knobs

# Light comes from the upper left and a little from the front.
LIGHT = np.array([-0.42, -0.62, 0.66])
LIGHT /= np.linalg.norm(LIGHT)
HALF_VEC = LIGHT + np.array([0.0, 0.0, 1.0])
HALF_VEC /= np.linalg.norm(HALF_VEC)

RNG_SEED = 20240601


# --------------------------------------------------------------------------
# Pixel helpers: numpy arrays are float in 0..1, shape (H, W) or (H, W, 3).
# --------------------------------------------------------------------------

def blur(a, r):
    """Approximate Gaussian blur: three box passes along each axis."""
    r = int(r)
    if r < 1:
        return a
    out = a.astype(np.float64)
    for axis in (0, 1):
        for _ in range(3):
            out = _box(out, r, axis)
    return out


def _box(a, r, axis):
    pad = [(0, 0)] * a.ndim
    pad[axis] = (r + 1, r)
    c = np.cumsum(np.pad(a, pad, mode="edge"), axis=axis)
    n = a.shape[axis]
    hi = np.take(c, np.arange(2 * r + 1, n + 2 * r + 1), axis=axis)
    lo = np.take(c, np.arange(0, n), axis=axis)
    return (hi - lo) / (2 * r + 1)


def shift(a, dx, dy):
    """Moves an array by whole pixels, filling with zeros."""
    out = np.zeros_like(a)
    h, w = a.shape[:2]
    ys, yd = (slice(0, h - dy), slice(dy, h)) if dy >= 0 else (slice(-dy, h), slice(0, h + dy))
    xs, xd = (slice(0, w - dx), slice(dx, w)) if dx >= 0 else (slice(-dx, w), slice(0, w + dx))
    out[yd, xd] = a[ys, xs]
    return out


def mask_of(draw):
    """Renders a cairo path (antialiased) into a coverage array."""
    surf = cairo.ImageSurface(cairo.FORMAT_A8, W, H)
    ctx = cairo.Context(surf)
    ctx.set_source_rgba(0, 0, 0, 1)
    draw(ctx)
    surf.flush()
    stride = surf.get_stride()
    data = np.ndarray((H, stride), dtype=np.uint8, buffer=surf.get_data())
    return data[:, :W].astype(np.float64) / 255.0


def filled(path):
    def draw(ctx):
        path(ctx)
        ctx.fill()
    return mask_of(draw)


def to_surface(rgb, alpha):
    """Premultiplied ARGB32 surface from colour and coverage arrays."""
    alpha = np.clip(alpha, 0.0, 1.0)
    if rgb.ndim == 1:
        rgb = np.broadcast_to(rgb, (H, W, 3))
    pre = np.clip(rgb, 0.0, 1.0) * alpha[..., None]
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
    data = np.ndarray((H, surf.get_stride() // 4, 4), dtype=np.uint8, buffer=surf.get_data())
    data[:, :W, 0] = np.round(pre[..., 2] * 255)
    data[:, :W, 1] = np.round(pre[..., 1] * 255)
    data[:, :W, 2] = np.round(pre[..., 0] * 255)
    data[:, :W, 3] = np.round(alpha * 255)
    surf.mark_dirty()
    return surf


def composite(ctx, rgb, alpha):
    ctx.save()
    ctx.set_source_surface(to_surface(np.asarray(rgb, dtype=np.float64), alpha), 0, 0)
    ctx.paint()
    ctx.restore()


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


class ValueNoise:
    """Tileable value noise with a fixed lattice, so the grain never changes."""

    def __init__(self, seed, size=256):
        self.size = size
        self.grid = np.random.default_rng(seed).random((size, size))

    def __call__(self, x, y):
        x0 = np.floor(x)
        y0 = np.floor(y)
        fx = x - x0
        fy = y - y0
        fx = fx * fx * (3 - 2 * fx)
        fy = fy * fy * (3 - 2 * fy)
        n = self.size
        xi = x0.astype(np.int64) % n
        yi = y0.astype(np.int64) % n
        x1 = (xi + 1) % n
        y1 = (yi + 1) % n
        g = self.grid
        top = g[yi, xi] * (1 - fx) + g[yi, x1] * fx
        bot = g[y1, xi] * (1 - fx) + g[y1, x1] * fx
        return top * (1 - fy) + bot * fy

    def fbm(self, x, y, octaves=4, gain=0.5):
        total = np.zeros_like(x, dtype=np.float64)
        amp, norm, f = 1.0, 0.0, 1.0
        for i in range(octaves):
            total += amp * self(x * f + 17.3 * i, y * f + 31.7 * i)
            norm += amp
            amp *= gain
            f *= 2.0
        return total / norm


YY, XX = np.mgrid[0:H, 0:W].astype(np.float64)


def shade(mask, albedo, nx=0.0, ny=0.0, round_r=14, round_k=2.2,
          ambient=0.40, diffuse=0.66, gloss=0.30, shininess=36, sheen=0.07):
    """Lights a part as glossy plastic.

    The part's outline is blurred to get rounded edges: the slope of the
    blurred coverage tilts the surface normal outwards near the silhouette,
    which is what makes a flat shape read as moulded plastic. nx/ny add the
    overall tilt of the face (negative ny faces upwards, towards the light).
    """
    soft = blur(mask, round_r)
    gy, gx = np.gradient(soft)
    k = round_k * round_r
    n = np.stack([nx - gx * k, ny - gy * k, np.ones_like(soft)], axis=-1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    ndl = np.clip(n @ LIGHT, 0.0, 1.0)
    ndh = np.clip(n @ HALF_VEC, 0.0, 1.0)
    light = ambient + diffuse * ndl
    glint = gloss * ndh ** shininess + sheen * ndh ** 4
    albedo = np.asarray(albedo, dtype=np.float64)
    rgb = albedo * light[..., None] + glint[..., None] * np.array([1.0, 0.97, 0.92])
    return rgb


def darken(ctx, amount, color=(0.0, 0.0, 0.0)):
    """Lays a shadow (coverage array scaled to opacity) over the canvas."""
    composite(ctx, np.array(color, dtype=np.float64), amount)


# --------------------------------------------------------------------------
# Room: wall and desk, computed per pixel.
# --------------------------------------------------------------------------

def wall_pixels(noise):
    """Bottle-green wallpaper: faint damask-like stripes, cloth grain, lamp light."""
    x, y = XX, YY
    stripe_period = 64.0
    phase = (x % stripe_period) / stripe_period
    # Alternate a matte and a slightly silky band, with a hairline between.
    band = np.where(phase < 0.5, 0.0, 1.0)
    band = blur(band, 1) * 0.035
    hairline = np.exp(-((phase - 0.5) * stripe_period / 1.2) ** 2) * 0.03
    cloth = (noise(x * 0.9, y * 0.9) - 0.5) * 0.05 + (noise.fbm(x * 0.02, y * 0.03, octaves=3) - 0.5) * 0.12
    lum = 1.0 + band + hairline + cloth

    # A warm lamp pool behind the telephone, so it separates from the wall.
    d = np.hypot((x - PHONE_X + 60) / 560.0, (y - 360) / 400.0)
    pool = np.exp(-d * d * 1.6)
    rgb = WALL_GREEN * lum[..., None] * (0.62 + 1.05 * pool[..., None])
    rgb += np.array([0.045, 0.035, 0.012]) * pool[..., None] ** 2

    # The wall darkens towards the desk where less light reaches.
    occl = smoothstep(DESK_BACK_Y - 140, DESK_BACK_Y, y)
    rgb *= (1.0 - 0.35 * occl)[..., None]
    return rgb


def desk_pixels(noise, noise2):
    """Walnut desk top in perspective; the planks run away from the viewer."""
    x, y = XX, YY
    yy = np.maximum(y - HORIZON_Y, 1.0)
    z = PERSPECTIVE_K / yy                    # depth, 100 at the front edge
    dx = (x - PHONE_X) * z / FOCAL            # across the desk, same units

    plank_w = 16.0
    plank = np.floor((dx + 5.0) / plank_w)
    # Each plank gets its own offset into the noise so no two look alike.
    px = dx + plank * 37.0
    # Flat-sawn figure: growth rings cut at a shallow angle give long
    # flame-shaped arches; the warp bends them slowly along the board.
    warp = noise.fbm(px * 0.06, z * 0.012 + plank * 5.1, octaves=3) * 7.0
    arch = 0.0006 * ((z - 60.0 - 40.0 * noise(plank * 2.3, 0.5)) ** 2)
    grain = px * 0.55 + warp + arch * (0.3 + 0.7 * noise(plank * 1.9, 7.0))
    ring = (grain % 1.0)
    # Latewood: a narrow darker band at the end of each ring.
    late = smoothstep(0.62, 0.80, ring) * (1.0 - smoothstep(0.86, 1.0, ring))
    streak = noise2.fbm(px * 0.35, z * 0.04, octaves=3)
    pores = noise2(px * 4.0, z * 0.25)

    dark = np.array([0.19, 0.10, 0.05])
    mid = np.array([0.40, 0.225, 0.115])
    light = np.array([0.56, 0.34, 0.18])
    t = np.clip(0.62 + (streak - 0.5) * 0.9 - late * 0.42 + (pores - 0.5) * 0.10, 0.0, 1.0)
    rgb = np.where(t[..., None] < 0.5,
                   dark + (mid - dark) * (t[..., None] * 2.0),
                   mid + (light - mid) * (t[..., None] * 2.0 - 1.0))
    tint = (noise(plank * 3.3 + 0.5, plank * 1.7) - 0.5) * 0.30
    rgb *= (1.0 + tint)[..., None]

    # Hairline joints between the planks.
    edge = np.abs(((dx + 5.0) / plank_w) % 1.0 - 0.5) * 2.0
    px_width = plank_w * FOCAL / z
    joint = smoothstep(1.0 - 2.2 / px_width, 1.0, edge)
    rgb *= (1.0 - 0.55 * joint)[..., None]

    # Light: the lamp pool around the phone and a varnish sheen near the wall.
    d = np.hypot((x - PHONE_X + 40) / 620.0, (y - 690) / 220.0)
    pool = np.exp(-d * d * 1.3)
    rgb *= (0.55 + 0.75 * pool)[..., None]
    sheen = np.exp(-((y - 600) / 34.0) ** 2) * np.exp(-((x - PHONE_X + 120) / 420.0) ** 2)
    rgb += np.array([0.10, 0.075, 0.05]) * sheen[..., None]
    return rgb


def desk_front_pixels(noise):
    """Front edge of the desk board: end-on wood with a rounded, lit top edge."""
    x, y = XX, YY
    t = (y - DESK_FRONT_Y) / (DESK_LIP_Y - DESK_FRONT_Y)
    grain = noise.fbm(x * 0.01, y * 0.35, octaves=3)
    base = np.array([0.20, 0.11, 0.06]) * (0.75 + 0.5 * grain)[..., None]
    roll = np.exp(-(t / 0.16) ** 2)            # the rounded edge catches the light
    base = base * (1.0 - 0.35 * t)[..., None] + np.array([0.30, 0.20, 0.12]) * roll[..., None]
    return base


def console_pixels(noise):
    """Dark console strip: near-black with a faint horizontal brush."""
    x, y = XX, YY
    brush = noise(x * 0.004, y * 0.9) - 0.5
    fine = noise(x * 0.7, y * 0.7) - 0.5
    v = 0.075 + brush * 0.018 + fine * 0.008 - (y - DESK_LIP_Y) / (H - DESK_LIP_Y) * 0.02
    rgb = np.stack([v * 0.92, v * 1.0, v * 0.98], axis=-1)
    return rgb


def paint_room(ctx):
    n1 = ValueNoise(RNG_SEED)
    n2 = ValueNoise(RNG_SEED + 1)
    n3 = ValueNoise(RNG_SEED + 2)
    y = YY
    wall = wall_pixels(n1)
    desk = desk_pixels(n2, n3)
    front = desk_front_pixels(n3)
    console = console_pixels(n1)

    # Blend the regions with a one-pixel soft edge so the lines stay crisp
    # but do not stair-step.
    a_desk = np.clip(y - DESK_BACK_Y + 0.5, 0, 1)
    a_front = np.clip(y - DESK_FRONT_Y + 0.5, 0, 1)
    a_console = np.clip(y - DESK_LIP_Y + 0.5, 0, 1)
    rgb = wall * (1 - a_desk)[..., None] + desk * a_desk[..., None]
    rgb = rgb * (1 - a_front)[..., None] + front * a_front[..., None]
    rgb = rgb * (1 - a_console)[..., None] + console * a_console[..., None]

    # Contact shadow where the desk meets the wall.
    crease = np.exp(-np.maximum(y - DESK_BACK_Y, 0) / 10.0) * (y >= DESK_BACK_Y)
    rgb *= (1.0 - 0.45 * crease)[..., None]
    # The desk top overhangs the console and shades its upper edge.
    under = np.exp(-np.maximum(y - DESK_LIP_Y, 0) / 14.0) * (y >= DESK_LIP_Y)
    rgb *= (1.0 - 0.5 * under)[..., None]

    # Vignette keeps the eye in the middle and darkens the corners under the plates.
    vx = (XX - W * 0.48) / (W * 0.62)
    vy = (y - H * 0.45) / (H * 0.75)
    vig = np.clip(1.0 - 0.55 * (vx * vx + vy * vy) ** 1.3, 0.35, 1.0)
    rgb *= vig[..., None]
    composite(ctx, rgb, np.ones((H, W)))

    # A bright hairline on the console's top edge reads as a bevel.
    ctx.save()
    ctx.set_source_rgba(1, 1, 1, 0.10)
    ctx.rectangle(0, DESK_LIP_Y + 1, W, 1.5)
    ctx.fill()
    ctx.restore()


# --------------------------------------------------------------------------
# Telephone
# --------------------------------------------------------------------------

CX = PHONE_X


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
    b = PHONE_BASE_Y
    ctx.move_to(CX - 306, b - 20)
    ctx.curve_to(CX - 200, b - 4, CX + 200, b - 4, CX + 306, b - 20)
    ctx.line_to(CX + 304, b - 8)
    ctx.curve_to(CX + 200, b + 8, CX - 200, b + 8, CX - 304, b - 8)
    ctx.close_path()


def horn_path(ctx, side):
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


DIAL_C = (CX, 620.0)
DIAL_SQUASH = 0.78      # the dial face leans back, so circles read as ellipses
DIAL_R = 128.0
HOLE_RING = 90.0
HOLE_R = 19.0
FINGER_STOP_DEG = -28.0


def dial_space(ctx):
    ctx.translate(*DIAL_C)
    ctx.scale(1.0, DIAL_SQUASH)


def hole_angle(i):
    """Digit 1 sits at two o'clock and the rest follow anticlockwise."""
    return math.radians(30.0 + 30.0 * i)


def circle_path(r, cx=0.0, cy=0.0):
    def path(ctx):
        ctx.save()
        dial_space(ctx)
        ctx.arc(cx, cy, r, 0, 2 * math.pi)
        ctx.restore()
    return path


def draw_dial(ctx):
    # Recessed seat: a soft shadow ring inside a slightly raised bezel.
    bezel = filled(circle_path(DIAL_R + 14))
    seat = filled(circle_path(DIAL_R + 2))
    composite(ctx, shade(bezel, IVORY * 0.98, ny=-0.25, round_r=6, round_k=3.0, gloss=0.35), bezel)
    inner = seat * np.clip(1 - blur(1 - seat, 6), 0, 1) ** 0.6
    composite(ctx, np.array([0.05, 0.04, 0.02]), (seat - inner) * 0.9 + seat * 0.08)

    # Number ring: white card with the digits that show through the holes.
    card = filled(circle_path(DIAL_R - 4))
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

    # Finger wheel: cream disc with ten holes, a bit smaller than the card.
    def wheel(c):
        c.save()
        dial_space(c)
        c.arc(0, 0, DIAL_R - 14, 0, 2 * math.pi)
        c.new_sub_path()
        for i in range(10):
            a = hole_angle(i)
            c.new_sub_path()
            c.arc_negative(HOLE_RING * math.cos(a), -HOLE_RING * math.sin(a), HOLE_R, 2 * math.pi, 0)
        c.restore()
    wheel_mask = filled(wheel)
    # The wheel floats above the card: its shadow falls down-right into the holes.
    darken(ctx, shift(blur(wheel_mask, 3), 3, 5) * card * (1 - wheel_mask) * 0.55)
    composite(ctx, shade(wheel_mask, IVORY * 1.02, ny=-0.28, round_r=5, round_k=3.2,
                         gloss=0.45, shininess=44), wheel_mask)

    # Centre label with the maker's mark.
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

    draw_finger_stop(ctx)


def draw_finger_stop(ctx):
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
    px, py, front, phi = coil_geometry()
    # Split the helix into half turns; draw the far halves first, darker.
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


def draw_phone(ctx):
    shell = filled(shell_path)
    handset = handset_mask()
    horns = np.maximum(filled(lambda c: horn_path(c, -1)), filled(lambda c: horn_path(c, 1)))
    plinth = filled(plinth_path)
    coil = coil_mask()

    def line_cord_mask(c):
        line_cord_path(c)
        c.set_line_width(9)
        c.stroke()
    cord = mask_of(line_cord_mask)

    # Shadows on the desk: a tight contact shadow and a broad soft one pushed
    # away from the light (to the right and back).
    foot = filled(lambda c: (c.save(), c.translate(CX + 10, PHONE_BASE_Y - 8), c.scale(330, 30),
                             c.arc(0, 0, 1, 0, 2 * math.pi), c.restore()))
    broad = filled(lambda c: (c.save(), c.translate(CX + 70, PHONE_BASE_Y - 30), c.scale(390, 70),
                              c.arc(0, 0, 1, 0, 2 * math.pi), c.restore()))
    desk_only = (YY > DESK_BACK_Y) & (YY < DESK_FRONT_Y + 2)
    darken(ctx, blur(broad, 26) * 0.55 * desk_only)
    darken(ctx, blur(foot, 7) * 0.75 * desk_only)
    # A faint shadow on the wall from the lamp in front and to the left.
    silhouette = np.maximum.reduce([shell, handset, horns])
    wall_only = YY < DESK_BACK_Y
    darken(ctx, blur(shift(silhouette, 70, 30), 34) * 0.28 * wall_only)
    above_edge = YY < DESK_FRONT_Y + 2
    darken(ctx, blur(shift(coil, 8, 6), 4) * desk_only * 0.6)
    darken(ctx, blur(shift(cord, 8, 6), 4) * above_edge * 0.6)

    # The body is drawn on its own layer first so the varnished desk can
    # show a faint mirror image of it.
    layer = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
    lctx = cairo.Context(layer)
    # Plinth: darker base plate under the shell.
    composite(lctx, shade(plinth, np.array([0.38, 0.33, 0.26]), round_r=3, gloss=0.1), plinth)

    # Cradle horns sit behind the handset.
    composite(lctx, shade(horns, IVORY, ny=-0.15, round_r=16, round_k=2.6), horns)

    # Shell: the top faces up into the light, the dial face leans back.
    top = blur(filled(top_face_path), 10)
    ny = -0.95 * top - 0.32 * (1 - top)
    # Sides curve away: a broad lateral tilt across the body's width.
    nx = np.clip((XX - CX) / 300.0, -1, 1) ** 3 * 0.55
    body = shade(shell, IVORY, nx=nx, ny=ny, round_r=26, round_k=2.4, ambient=0.36, diffuse=0.58,
                 gloss=0.30, shininess=30)
    # Ambient occlusion low on the body, where it meets the desk.
    ao = smoothstep(PHONE_BASE_Y - 80, PHONE_BASE_Y, YY)
    body *= (1.0 - 0.25 * ao)[..., None]
    composite(lctx, body, shell)

    # Crease between top and dial face, a moulding line.
    lctx.save()
    shell_path(lctx)
    lctx.clip()
    b = PHONE_BASE_Y
    lctx.move_to(CX - 262, b - 246)
    lctx.curve_to(CX - 120, b - 226, CX + 120, b - 226, CX + 262, b - 246)
    lctx.set_source_rgba(0.35, 0.28, 0.18, 0.28)
    lctx.set_line_width(2.0)
    lctx.stroke()
    lctx.move_to(CX - 262, b - 243)
    lctx.curve_to(CX - 120, b - 223, CX + 120, b - 223, CX + 262, b - 243)
    lctx.set_source_rgba(1, 1, 0.95, 0.25)
    lctx.set_line_width(1.2)
    lctx.stroke()
    lctx.restore()

    draw_dial(lctx)
    draw_reflection(ctx, layer)
    draw_socket(ctx)
    draw_line_cord(ctx)
    ctx.set_source_surface(layer, 0, 0)
    ctx.paint()

    # Handset casts a soft shadow onto the body and horns.
    darken(ctx, blur(shift(handset, 10, 16), 10) * np.maximum(shell, horns) * (1 - handset) * 0.45)
    composite(ctx, shade(handset, IVORY * 1.01, ny=-0.18, round_r=22, round_k=2.6,
                         gloss=0.42, shininess=34), handset)
    for side in (-1, 1):
        rim = filled(lambda c, s=side: cup_rim_path(c, s))
        composite(ctx, np.array([0.47, 0.40, 0.30]), rim * 0.55)

    draw_strain_relief(ctx)
    draw_coil(ctx)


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


# --------------------------------------------------------------------------
# Plates, console wells and lettering
# --------------------------------------------------------------------------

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


def text_top(ctx, text, cx, top, family, size, bold=False, italic=False, spacing=0.0,
             color=(1, 1, 1), shadow=0.6):
    """Draws text centred on cx with the top of its ink at 'top' (picture px)."""
    ctx.save()
    ctx.select_font_face(family,
                         cairo.FONT_SLANT_ITALIC if italic else cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)
    opts = cairo.FontOptions()
    opts.set_antialias(cairo.ANTIALIAS_GRAY)
    opts.set_hint_style(cairo.HINT_STYLE_NONE)
    opts.set_hint_metrics(cairo.HINT_METRICS_OFF)
    ctx.set_font_options(opts)
    # Lay the glyphs out by hand so letter spacing is possible.
    advances = [ctx.text_extents(ch).x_advance for ch in text]
    width = sum(advances) + spacing * (len(text) - 1)
    ink = ctx.text_extents(text)
    x0 = cx - width / 2
    baseline = top - ink.y_bearing

    def run(dx, dy):
        x = x0
        for ch, adv in zip(text, advances):
            ctx.move_to(x + dx, baseline + dy)
            ctx.show_text(ch)
            x += adv + spacing

    if shadow > 0:
        def path(c):
            c.select_font_face(family,
                               cairo.FONT_SLANT_ITALIC if italic else cairo.FONT_SLANT_NORMAL,
                               cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
            c.set_font_size(size)
            x = x0
            for ch, adv in zip(text, advances):
                c.move_to(x, baseline + 2)
                c.show_text(ch)
                x += adv + spacing
        m = mask_of(path)
        darken(ctx, blur(m, 3) * shadow)
    ctx.set_source_rgb(*color)
    run(0, 0)
    ctx.restore()


def draw_captions(ctx):
    for text, cx, top, headline in CAPTIONS:
        size = 17.5 if headline else 13.0
        text_top(ctx, text, cx * SCALE, top * SCALE, CAPTION_FONT, size * SCALE,
                 bold=headline, spacing=(0.6 if headline else 0.4) * SCALE)


def draw_title(ctx):
    cx = WIN_W / 2 * SCALE
    top = 18 * SCALE
    text_top(ctx, TITLE, cx, top, TITLE_FONT, 27 * SCALE, italic=True,
             spacing=0.5 * SCALE, color=CREAM_TEXT, shadow=0.7)
    # Hairlines either side of a small diamond, an engraved nameplate flourish.
    y = 51 * SCALE
    ctx.save()
    ctx.set_source_rgba(*CREAM_TEXT, 0.55)
    ctx.set_line_width(1.2)
    for side in (-1, 1):
        ctx.move_to(cx + side * 12, y)
        ctx.line_to(cx + side * 120, y)
        ctx.stroke()
    ctx.move_to(cx, y - 5)
    ctx.line_to(cx + 5, y)
    ctx.line_to(cx, y + 5)
    ctx.line_to(cx - 5, y)
    ctx.close_path()
    ctx.fill()
    ctx.restore()


def draw_maker_mark(ctx):
    x, y = 34 * SCALE, 24 * SCALE
    r = 9 * SCALE
    color = (0.90, 0.87, 0.78)
    ctx.save()
    draw_logo(ctx, x + r, y + r, r, color, 1.4 * SCALE)
    ctx.restore()
    text_left = x + 2 * r + 8 * SCALE
    ctx.save()
    ctx.select_font_face(CAPTION_FONT, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(11 * SCALE)
    ink = ctx.text_extents(MAKER)
    width = sum(ctx.text_extents(ch).x_advance for ch in MAKER) + 2.2 * SCALE * (len(MAKER) - 1)
    ctx.restore()
    text_top(ctx, MAKER, text_left + width / 2, y + r - ink.height / 2, CAPTION_FONT, 11 * SCALE,
             bold=True, spacing=2.2 * SCALE, color=color, shadow=0.5)


# --------------------------------------------------------------------------

def check_fonts():
    """Fail loudly if a family is missing: fontconfig would quietly substitute
    another face and the picture would change without anyone noticing."""
    if shutil.which("fc-match") is None:
        sys.exit("fc-match not found; install the Debian package fontconfig")
    for family, package in ((CAPTION_FONT, "fonts-cantarell"), (TITLE_FONT, "fonts-urw-base35"),
                            (DIAL_FONT, "fonts-urw-base35")):
        found = subprocess.run(["fc-match", "-f", "%{family}", family],
                               capture_output=True, text=True, check=True).stdout
        if family not in found.split(","):
            sys.exit(f"font '{family}' not found (got '{found}'); install {package}")


def render(path):
    surf = cairo.ImageSurface(cairo.FORMAT_RGB24, W, H)
    ctx = cairo.Context(surf)
    paint_room(ctx)
    draw_phone(ctx)
    draw_plate(ctx, LEFT_PLATE)
    draw_plate(ctx, STYLE_PLATE)
    draw_plate(ctx, NETWORK_PLATE)
    draw_plate(ctx, TALKER_PLATE)
    draw_plate(ctx, SCENE_PLATE, radius=10)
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
