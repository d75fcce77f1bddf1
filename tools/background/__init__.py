"""The parts of the editor's background picture, drawn by tools/draw_background.py.

layout holds every number and colour the picture is built from; raster the
pixel helpers; room, telephone (with phone_parts, dial, cords and logo),
plates and lettering each draw one layer of the picture onto a cairo context.
"""
