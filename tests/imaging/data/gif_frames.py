# Writes an animated GIF (argument 1) with Python's PIL: a 40 x 30 screen,
# frames placed at offsets, a delay and a disposal method of their own each
# (0 to 3), a loop count of 3 and background index 4. Then prints, one line
# per frame, what PIL reads back: left top right bottom delay disposal loop
# screen-columns screen-rows.
import sys
from PIL import Image, ImageDraw

W, H = 40, 30
palette = [0, 0, 0, 200, 30, 30, 30, 200, 30, 30, 30, 200, 250, 250, 0] + [0] * (251 * 3)
frames = [Image.new("P", (W, H), 1)]
frames[0].putpalette(palette)
for i, box in enumerate([(5, 3, 15, 10), (20, 12, 37, 27), (0, 20, 9, 29)]):
    f = frames[-1].copy()
    ImageDraw.Draw(f).rectangle(box, fill=2 + i)
    frames.append(f)
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=[100, 250, 40, 1230],
               disposal=[0, 1, 2, 3], loop=3, optimize=False, background=4)
im = Image.open(sys.argv[1])
for i in range(im.n_frames):
    im.seek(i)
    x0, y0, x1, y1 = im.tile[0][1]
    print(x0, y0, x1, y1, im.info.get("duration"), im.disposal_method, im.info.get("loop"), im.size[0], im.size[1])
