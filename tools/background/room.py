"""The room behind the telephone: wall, walnut desk, the desk's front edge and
the dark console strip that carries the sliders.

Each surface is computed per pixel (grain, perspective, lamp light) over the
whole picture, then the surfaces are cut apart along the desk's lines.
"""

import numpy as np

from .layout import (DESK_BACK_Y, DESK_FRONT_Y, DESK_LIP_Y, FOCAL, HORIZON_Y, PERSPECTIVE_K,
                     PHONE_X, RNG_SEED, WALL_GREEN, H, W)
from .raster import XX, YY, ValueNoise, blur, composite, smoothstep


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


PLANK_W = 16.0  # width of a desk plank, in the desk's depth units


def desk_pixels(noise, noise2):
    """Walnut desk top in perspective; the planks run away from the viewer."""
    yy = np.maximum(YY - HORIZON_Y, 1.0)
    z = PERSPECTIVE_K / yy                    # depth, 100 at the front edge
    dx = (XX - PHONE_X) * z / FOCAL           # across the desk, same units
    rgb = walnut(noise, noise2, dx, z)
    add_plank_joints(rgb, dx, z)
    add_desk_light(rgb)
    return rgb


def walnut(noise, noise2, dx, z):
    """The planks' wood at desk position (dx across, z deep): figure, latewood, streaks, pores."""
    plank = np.floor((dx + 5.0) / PLANK_W)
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
    return rgb


def add_plank_joints(rgb, dx, z):
    """Hairline joints between the planks, about 2 picture pixels wide at any depth (in place)."""
    edge = np.abs(((dx + 5.0) / PLANK_W) % 1.0 - 0.5) * 2.0
    px_width = PLANK_W * FOCAL / z
    joint = smoothstep(1.0 - 2.2 / px_width, 1.0, edge)
    rgb *= (1.0 - 0.55 * joint)[..., None]


def add_desk_light(rgb):
    """The lamp pool around the phone and a varnish sheen near the wall (in place)."""
    x, y = XX, YY
    d = np.hypot((x - PHONE_X + 40) / 620.0, (y - 690) / 220.0)
    pool = np.exp(-d * d * 1.3)
    rgb *= (0.55 + 0.75 * pool)[..., None]
    sheen = np.exp(-((y - 600) / 34.0) ** 2) * np.exp(-((x - PHONE_X + 120) / 420.0) ** 2)
    rgb += np.array([0.10, 0.075, 0.05]) * sheen[..., None]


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
    """Paints the whole canvas: the room, lit and vignetted, and the console's bevel."""
    rgb = room_pixels()
    add_contact_shadows(rgb)
    add_vignette(rgb)
    composite(ctx, rgb, np.ones((H, W)))
    draw_console_bevel(ctx)


def room_pixels():
    """Each surface where it lies: wall above the desk, then desk top, front edge, console."""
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
    return rgb


def add_contact_shadows(rgb):
    """Darkens, in place, the two creases: desk against wall and desk over console."""
    y = YY
    # Contact shadow where the desk meets the wall.
    crease = np.exp(-np.maximum(y - DESK_BACK_Y, 0) / 10.0) * (y >= DESK_BACK_Y)
    rgb *= (1.0 - 0.45 * crease)[..., None]
    # The desk top overhangs the console and shades its upper edge.
    under = np.exp(-np.maximum(y - DESK_LIP_Y, 0) / 14.0) * (y >= DESK_LIP_Y)
    rgb *= (1.0 - 0.5 * under)[..., None]


def add_vignette(rgb):
    """Keeps the eye in the middle and darkens the corners under the plates (in place)."""
    vx = (XX - W * 0.48) / (W * 0.62)
    vy = (YY - H * 0.45) / (H * 0.75)
    vig = np.clip(1.0 - 0.55 * (vx * vx + vy * vy) ** 1.3, 0.35, 1.0)
    rgb *= vig[..., None]


def draw_console_bevel(ctx):
    """A bright hairline on the console's top edge reads as a bevel."""
    ctx.save()
    ctx.set_source_rgba(1, 1, 1, 0.10)
    ctx.rectangle(0, DESK_LIP_Y + 1, W, 1.5)
    ctx.fill()
    ctx.restore()
