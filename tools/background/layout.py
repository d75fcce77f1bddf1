"""Where everything in the background picture goes, and in which colours.

The picture is twice the editor's size so that it stays sharp on HiDPI
screens. Layout numbers are written in editor (window) pixels, as the editor
code uses them, and multiplied by SCALE where they are drawn; the scene's own
geometry (desk, telephone) is in picture pixels.

tests/editor/PluginEditorTest.cpp reads KNOBS, SLIDERS and SCENE_SELECTOR
from this file as text, so each place stays on a line of its own in the form
    "id": (x, y, w, h),
and the three stay literal tables here.
"""

import numpy as np

SCALE = 2
WIN_W, WIN_H = 800, 500
W, H = WIN_W * SCALE, WIN_H * SCALE

# Where the editor puts its controls, in window pixels (x, y, w, h). The
# background keeps these areas plain so the controls read well on top.
KNOBS = {
    "strength": (64, 129, 72, 72),
    "lofi": (64, 270, 72, 72),
    "style": (613, 154, 158, 158),
    "callCodec": (548, 34, 56, 56),
    "packetLoss": (640, 34, 56, 56),
    "jitter": (722, 34, 56, 56),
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
    ("Codec", 576, 100, False),
    ("Packet Loss", 668, 100, False),
    ("Jitter", 750, 100, False),
    ("Voice Processing", 360, 152, False),
    ("DTX", 464, 152, False),
]

# Plates behind the control groups (window pixels: x, y, w, h). They start
# above the value pop-ups (24 px above each control) so those sit on the plate.
LEFT_PLATE = (34, 96, 132, 282)
STYLE_PLATE = (600, 122, 184, 242)
# The call's network, Codec, Packet Loss and Jitter, in the wall's free corner above
# the Style plate: right of the title, clear of the phone, ending 6 px above Style.
NETWORK_PLATE = (526, 4, 258, 112)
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

# The grain comes from this fixed seed, so every run writes the same picture.
RNG_SEED = 20240601
