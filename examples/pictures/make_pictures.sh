#!/bin/sh
# Makes the pictures of examples/image_maps.dat: an upright "F" with a blue
# dot in its lower right corner, so that orientation and repetition show.
# letter.png is the GIF's picture as a palette PNG, colour for colour and in
# the same palette order, so ALPHA names the same colours in both; badge.png
# an RGBA picture whose corners are clear and whose ring is half clear.
# Needs ImageMagick (/usr/bin/convert), netpbm (ppmtoilbm) and python3 with
# Pillow (python3-pil).
set -e
cd "$(dirname "$0")"
/usr/bin/convert -size 64x64 xc:'#f4e9b8' -fill '#c0302a' \
    -draw 'rectangle 12,8 22,56' -draw 'rectangle 12,8 52,18' -draw 'rectangle 12,28 40,36' \
    -fill '#2a4cc0' -draw 'circle 50,50 50,56' -colors 16 -depth 8 letter.ppm
/usr/bin/convert letter.ppm letter.gif
/usr/bin/python3 -c 'from PIL import Image; Image.open("letter.gif").save("letter.png")'
/usr/bin/convert -size 64x64 xc:none -fill '#2a8c3a' -draw 'circle 32,32 32,4' \
    -fill '#f4e9b880' -draw 'circle 32,32 32,12' -fill '#c0302a' -draw 'circle 32,32 32,20' \
    -depth 8 PNG32:badge.png
ppmtoilbm -compress letter.ppm > letter.iff 2>/dev/null
python3 - <<'PY'
# The same picture as a dump file: width, height, then numbered lines of
# red, green and blue planes, all 16-bit numbers low byte first.
import re
with open("letter.ppm", "rb") as f:
    data = f.read()
header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
width, height = int(header.group(1)), int(header.group(2))
pixels = data[header.end():]
out = bytearray([width & 255, width >> 8, height & 255, height >> 8])
for row in range(height):
    out += bytes([row & 255, row >> 8])
    line = pixels[row * width * 3:(row + 1) * width * 3]
    for plane in range(3):
        out += line[plane::3]
with open("letter.dis", "wb") as f:
    f.write(out)
PY
rm letter.ppm
