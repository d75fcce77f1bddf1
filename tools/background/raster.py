"""Pixel helpers the picture is painted with.

Most of the picture is computed per pixel with numpy and laid onto the cairo
canvas as a whole-picture layer: cairo alone has no blur, per-pixel lighting
or grain. Arrays are float in 0..1, shape (H, W) or (H, W, 3).
"""

import cairo
import numpy as np

from .layout import HALF_VEC, LIGHT, H, W

# Every pixel's coordinates, for the formulas that paint the picture per pixel.
YY, XX = np.mgrid[0:H, 0:W].astype(np.float64)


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
    """One box filter of radius r along an axis, from a running sum."""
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
    """Coverage of the area a cairo path encloses."""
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
    """Lays colour (an array or one colour) over the canvas with the given coverage."""
    ctx.save()
    ctx.set_source_surface(to_surface(np.asarray(rgb, dtype=np.float64), alpha), 0, 0)
    ctx.paint()
    ctx.restore()


def smoothstep(e0, e1, x):
    """0 below e0, 1 above e1, and a smooth S-curve between."""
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
        """Fractal noise: octaves of doubling frequency, each weaker by gain."""
        total = np.zeros_like(x, dtype=np.float64)
        amp, norm, f = 1.0, 0.0, 1.0
        for i in range(octaves):
            total += amp * self(x * f + 17.3 * i, y * f + 31.7 * i)
            norm += amp
            amp *= gain
            f *= 2.0
        return total / norm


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
