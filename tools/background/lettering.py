"""The lettering: captions under the controls, the title and the maker's
mark, and the check that their fonts are installed.
"""

import shutil
import subprocess
import sys

import cairo

from .layout import (CAPTION_FONT, CAPTIONS, CREAM_TEXT, DIAL_FONT, MAKER, SCALE, TITLE, TITLE_FONT,
                     WIN_W)
from .logo import draw_logo
from .raster import blur, darken, mask_of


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


def select_font(ctx, family, size, bold=False, italic=False):
    """Sets the face and size of the text that follows."""
    ctx.select_font_face(family,
                         cairo.FONT_SLANT_ITALIC if italic else cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)


def unhinted_font_options():
    """Grey antialiasing without hinting, so glyphs keep their designed shapes and advances."""
    opts = cairo.FontOptions()
    opts.set_antialias(cairo.ANTIALIAS_GRAY)
    opts.set_hint_style(cairo.HINT_STYLE_NONE)
    opts.set_hint_metrics(cairo.HINT_METRICS_OFF)
    return opts


def glyph_advances(ctx, text):
    """How far each character moves the pen in the context's current font."""
    return [ctx.text_extents(ch).x_advance for ch in text]


def spaced_width(advances, spacing):
    """Width of glyphs laid side by side with spacing extra pixels between them."""
    return sum(advances) + spacing * (len(advances) - 1)


def show_spaced(ctx, text, advances, x0, baseline, spacing):
    """Shows the text glyph by glyph from x0, spacing extra pixels between glyphs."""
    x = x0
    for ch, adv in zip(text, advances):
        ctx.move_to(x, baseline)
        ctx.show_text(ch)
        x += adv + spacing


def text_top(ctx, text, cx, top, family, size, bold=False, italic=False, spacing=0.0,
             color=(1, 1, 1), shadow=0.6):
    """Draws text centred on cx with the top of its ink at 'top' (picture px)."""
    ctx.save()
    select_font(ctx, family, size, bold, italic)
    ctx.set_font_options(unhinted_font_options())
    # Lay the glyphs out by hand so letter spacing is possible.
    advances = glyph_advances(ctx, text)
    width = spaced_width(advances, spacing)
    ink = ctx.text_extents(text)
    x0 = cx - width / 2
    baseline = top - ink.y_bearing

    if shadow > 0:
        # A soft drop shadow 2 px below the lettering lifts it off the wall.
        def path(c):
            select_font(c, family, size, bold, italic)
            show_spaced(c, text, advances, x0, baseline + 2, spacing)
        darken(ctx, blur(mask_of(path), 3) * shadow)
    ctx.set_source_rgb(*color)
    show_spaced(ctx, text, advances, x0, baseline, spacing)
    ctx.restore()


def draw_captions(ctx):
    """The captions under the controls, the headline control's larger and bold."""
    for text, cx, top, headline in CAPTIONS:
        size = 17.5 if headline else 13.0
        text_top(ctx, text, cx * SCALE, top * SCALE, CAPTION_FONT, size * SCALE,
                 bold=headline, spacing=(0.6 if headline else 0.4) * SCALE)


def draw_title(ctx):
    """The product's name at the top centre, over an engraved flourish."""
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
    """The maker's mark and name at the top left, above the scene selector."""
    x, y = 34 * SCALE, 24 * SCALE
    r = 9 * SCALE
    color = (0.90, 0.87, 0.78)
    ctx.save()
    draw_logo(ctx, x + r, y + r, r, color, 1.4 * SCALE)
    ctx.restore()
    text_left = x + 2 * r + 8 * SCALE
    ctx.save()
    select_font(ctx, CAPTION_FONT, 11 * SCALE, bold=True)
    ink = ctx.text_extents(MAKER)
    width = spaced_width(glyph_advances(ctx, MAKER), 2.2 * SCALE)
    ctx.restore()
    text_top(ctx, MAKER, text_left + width / 2, y + r - ink.height / 2, CAPTION_FONT, 11 * SCALE,
             bold=True, spacing=2.2 * SCALE, color=color, shadow=0.5)
