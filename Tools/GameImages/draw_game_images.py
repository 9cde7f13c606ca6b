#!/usr/bin/python3
"""Draws the game's images: Game/Resources (SD and, where the scripts load an
HD copy, Game/Resources/hd at twice the size) and Game/Builtin (the GUI skin,
the particle and soft images, the exit hint).

Run it by hand after changing a drawing, then commit the PNG files it wrote:
    /usr/bin/python3 Tools/GameImages/draw_game_images.py          # writes
    /usr/bin/python3 Tools/GameImages/draw_game_images.py --check  # compares
It needs Pillow (Debian: python3-pil). --check draws into memory and lists
the images that differ from the committed ones by more than a few levels.

Sizes are in SD pixels; `k` is the scale (1 SD, 2 HD). Shapes with soft
edges are drawn four times larger and reduced."""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
GAME = os.path.join(ROOT, "Game")
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
SUPER = 4

BLUE = (60, 120, 220, 255)
DARK_BLUE = (30, 60, 140, 255)
WHITE = (255, 255, 255, 255)
INK = (40, 40, 48, 255)
GOLD = (255, 200, 40, 255)
CLEAR = (0, 0, 0, 0)


def smooth(width, height, draw):
    """An image drawn at SUPER times the size by draw(d, f, im) (f the factor
    from the image's pixels to the drawing's, im the drawing), then reduced."""
    big = Image.new("RGBA", (width * SUPER, height * SUPER), CLEAR)
    draw(ImageDraw.Draw(big), SUPER, big)
    return big.resize((width, height), Image.LANCZOS)


def framed(size, fill, edge, inset=(1, 1)):
    """A flat rectangle with an edge of inset[0] pixels left and right and
    inset[1] top and bottom."""
    w, h = size
    im = Image.new("RGBA", size, edge)
    ImageDraw.Draw(im).rectangle((inset[0], inset[1], w - 1 - inset[0], h - 1 - inset[1]), fill=fill)
    return im


# Round blue buttons: a dark ring, the face and a white symbol.
def round_button(symbol):
    def draw(d, f, im):
        d.ellipse((3 * f / 2, 3 * f / 2, 48.5 * f, 48.5 * f), fill=DARK_BLUE)
        d.ellipse((6 * f, 6 * f, 44 * f, 44 * f), fill=BLUE)
        symbol(d, f)

    return lambda k: smooth(50 * k, 50 * k, lambda d, f, im: draw(d, f * k, im))


def back_arrow(d, f):
    d.polygon([(13.5 * f, 25 * f), (23.5 * f, 15.5 * f), (23.5 * f, 34.5 * f)], fill=WHITE)
    d.rectangle((23 * f, 22.5 * f, 37 * f, 27.5 * f), fill=WHITE)


def next_arrow(d, f):
    d.polygon([(18.5 * f, 14.5 * f), (18.5 * f, 35.5 * f), (37 * f, 25 * f)], fill=WHITE)


def previous_arrow(d, f):
    d.polygon([(31.5 * f, 14.5 * f), (31.5 * f, 35.5 * f), (13 * f, 25 * f)], fill=WHITE)


def pause_button(k):
    def draw(d, f, im):
        f *= k
        d.rounded_rectangle((4.5 * f, 4.5 * f, 160 * f, 67.5 * f), radius=31.5 * f, fill=DARK_BLUE)
        d.rounded_rectangle((10 * f, 10 * f, 160 * f, 62 * f), radius=26 * f, fill=BLUE)
        for x in (50.5, 67.5):
            d.rounded_rectangle((x * f, 19.5 * f, (x + 9) * f, 52.5 * f), radius=2.5 * f, fill=WHITE)

    return smooth(127 * k, 72 * k, draw)


def info_button(k):
    im = Image.new("RGBA", (32 * k, 32 * k), CLEAR)
    d = ImageDraw.Draw(im)
    d.ellipse((k, k, 31 * k - 1, 31 * k - 1), fill=DARK_BLUE)
    d.ellipse((3 * k, 3 * k, 29 * k - 1, 29 * k - 1), fill=BLUE)
    d.rectangle((14 * k, 8 * k, 18 * k - 1, 11 * k), fill=WHITE)
    d.rectangle((14 * k, 14 * k, 18 * k - 1, 25 * k - 1), fill=WHITE)
    return im


def statistics_button(k):
    im = Image.new("RGBA", (32 * k, 32 * k), CLEAR)
    d = ImageDraw.Draw(im)
    d.rectangle((k, k, 31 * k - 1, 31 * k - 1), fill=(40, 110, 40, 255))
    d.rectangle((3 * k, 3 * k, 29 * k - 1, 29 * k - 1), fill=(70, 170, 70, 255))
    for x, top in ((7, 18), (14, 10), (21, 14)):
        d.rectangle((x * k, top * k, (x + 5) * k - 1, 26 * k - 1), fill=WHITE)
    return im


# The title: the name lettered in gold with a brown outline and a soft shadow.
def title(k):
    w, h = 128 * k, 32 * k
    font = ImageFont.truetype(FONT_BOLD, int(25.5 * k * SUPER))
    big = Image.new("RGBA", (w * SUPER, h * SUPER), CLEAR)
    shadow = Image.new("RGBA", big.size, CLEAR)
    at = (24 * k * SUPER, 0)
    stroke = int(2 * k * SUPER)
    ImageDraw.Draw(shadow).text((at[0] + 2 * k * SUPER, at[1] + 3 * k * SUPER), "Quelt", font=font,
                                fill=(90, 110, 40, 150), stroke_width=stroke, stroke_fill=(90, 110, 40, 150))
    shadow = shadow.filter(ImageFilter.GaussianBlur(SUPER * k))
    big.alpha_composite(shadow)
    ImageDraw.Draw(big).text(at, "Quelt", font=font, fill=(255, 205, 60, 255), stroke_width=stroke,
                             stroke_fill=(128, 64, 11, 255))
    return big.resize((w, h), Image.LANCZOS)


def star_points(cx, cy, outer, inner):
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        angle = -math.pi / 2 + i * math.pi / 5
        points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return points


# Rating marks: three stars, the first `stars` of them gold, the rest grey.
def rating(stars):
    def draw(k):
        w, h = 51 * k, 15 * k
        big = Image.new("RGBA", (w * SUPER, h * SUPER), CLEAR)
        f = k * SUPER
        d = ImageDraw.Draw(big)
        for i in range(3):
            cx = (8.25 + 17 * i) * f
            gold = i < stars
            d.polygon(star_points(cx, 8.25 * f, 7.75 * f, 3.5 * f),
                      fill=(160, 90, 10, 255) if gold else (215, 215, 220, 190))
            d.polygon(star_points(cx, 8.25 * f, 6.4 * f, 2.9 * f),
                      fill=(254, 199, 40, 255) if gold else (59, 59, 69, 150))
        return big.resize((w, h), Image.LANCZOS)

    return draw


# A shaded ball: a radial light from the upper left. The light at a point of
# the ball's disc (x right, y down, in radii from the centre): t from 0 (the
# light colour) to 1 (the dark one) and the weight of the white highlight.
def ball_light(x, y):
    d = math.hypot(x + 0.35, y + 0.4)
    return min(1.0, d / 1.45), max(0.0, 1.0 - d / 0.35) ** 2


def mix(a, b, t):
    return [a[i] + (b[i] - a[i]) * t for i in range(3)]


def shaded_ball(big, cx, cy, r, light, dark, highlight=(255, 255, 255)):
    px = big.load()
    for y in range(int(cy - r) - 1, int(cy + r) + 2):
        for x in range(int(cx - r) - 1, int(cx + r) + 2):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > r * r:
                continue
            t, s = ball_light((x + 0.5 - cx) / r, (y + 0.5 - cy) / r)
            c = mix(mix(light, dark, t), highlight, s)
            px[x, y] = tuple(int(round(v)) for v in c) + (255,)


# The light and dark colour of each style. The levels' sand floors run from
# (134, 113, 87) to (206, 172, 133): each ball's mean colour differs from
# every one of them by more than 0.16 of full in some channel, as the
# surfaces a player tells apart do (TiltBotPlayTests.cpp,
# EachBallStyleStandsApartFromEveryFloor), so the marble is a cool white,
# the steel blued and the stone a dark granite.
BALL_STYLES = [
    ((228, 232, 240), (118, 122, 132)),  # marble
    ((160, 170, 210), (52, 58, 84)),  # steel
    ((175, 215, 240), (70, 100, 125)),  # glass
    ((130, 125, 122), (40, 38, 37)),  # stone
]

# Where the four styles' balls sit in their picture (SD), the marker's ring
# in its picture and the ring's radius. The screen puts the balls' picture
# at (0, H - 190) and the marker at (16 or 68, 130 or 180) with the style's
# name 36 below: the ring is centred on the chosen ball and ends above the
# name, which stays clear of the balls of the row below.
BALL_CENTRES = [(42, 18), (94, 18), (42, 68), (94, 68)]
BALL_RADIUS = 13
RING_CENTRE = (26, 18)
RING_RADIUS = 17
RING_WIDTH = 3


def ball_styles(k):
    big = Image.new("RGBA", (120 * k * SUPER, 104 * k * SUPER), CLEAR)
    f = k * SUPER
    for (cx, cy), (light, dark) in zip(BALL_CENTRES, BALL_STYLES):
        shaded_ball(big, cx * f, cy * f, BALL_RADIUS * f, light, dark)
    return big.resize((120 * k, 104 * k), Image.LANCZOS)


def ball_style_marker(k):
    def draw(d, f, im):
        f *= k
        cx, cy = RING_CENTRE
        r = RING_RADIUS
        d.ellipse(((cx - r) * f, (cy - r) * f, (cx + r) * f, (cy + r) * f), outline=GOLD, width=int(RING_WIDTH * f))

    return smooth(52 * k, 52 * k, draw)


def bubble(k):
    big = Image.new("RGBA", (25 * k * SUPER, 25 * k * SUPER), CLEAR)
    f = k * SUPER
    shaded_ball(big, 12.5 * f, 12.5 * f, 12.3 * f, (140, 205, 120), (70, 115, 60), (215, 255, 200))
    return big.resize((25 * k, 25 * k), Image.LANCZOS)


def indicator(k):
    def draw(d, f, im):
        f *= k
        d.ellipse((0.5 * f, 0.5 * f, 52.5 * f, 52.5 * f), fill=INK)
        d.ellipse((2.5 * f, 2.5 * f, 50.5 * f, 50.5 * f), fill=(220, 235, 200, 255))
        line = (135, 143, 128, 255)
        d.rectangle((4 * f, 26 * f, 49 * f, 27 * f), fill=line)
        d.rectangle((26 * f, 4 * f, 27 * f, 49 * f), fill=line)
        d.ellipse((17.5 * f, 17.5 * f, 35.5 * f, 35.5 * f), outline=INK, width=int(1 * f))

    return smooth(53 * k, 53 * k, draw)


# Calibrate and reset: light rounded faces with dark symbols; pressed, the
# colours swap.
FACE = (235, 235, 240, 230)


def face_button(width, symbol):
    """A button `width` wide and 53 high; symbol(d, f, ink) draws on the face."""

    def make(pressed):
        def draw_k(k):
            face, ink = ((40, 40, 48, 255), WHITE) if pressed else (FACE, INK)

            def draw(d, f, im):
                f *= k
                d.rounded_rectangle((1 * f, 1 * f, (width - 1) * f, 52 * f), radius=8 * f, fill=face)
                symbol(d, f, ink)

            return smooth(width * k, 53 * k, draw)

        return draw_k

    return make


def calibrate_symbol(d, f, ink):
    d.ellipse((10.5 * f, 10.5 * f, 42.5 * f, 42.5 * f), outline=ink, width=int(2.5 * f))
    d.ellipse((22.5 * f, 22.5 * f, 30.5 * f, 30.5 * f), fill=ink)
    for x in (49, 61, 73):
        d.rounded_rectangle((x * f, 20 * f, (x + 8) * f, 33 * f), radius=1.5 * f, fill=ink)


def reset_symbol(d, f, ink):
    d.arc((10.5 * f, 10.5 * f, 42.5 * f, 42.5 * f), start=-60, end=250, fill=ink, width=int(3 * f))
    d.polygon([(31 * f, 4 * f), (40 * f, 11 * f), (30 * f, 17 * f)], fill=ink)


calibrate = face_button(111, calibrate_symbol)
reset = face_button(53, reset_symbol)


def slider_thumb(k):
    def draw(d, f, im):
        f *= k
        d.rounded_rectangle((1 * f, 3 * f, 31 * f, 17.5 * f), radius=4 * f, fill=(150, 150, 160, 255))
        d.rounded_rectangle((1.5 * f, 3.5 * f, 30.5 * f, 17 * f), radius=3.5 * f, fill=WHITE)

    im = smooth(32 * k, 18 * k, draw)
    ImageDraw.Draw(im).rectangle((15 * k, 6 * k, 17 * k - 1, 15 * k - 1), fill=(120, 120, 130, 255))
    return im


# The slider's track lies low in its picture (drawn at y 171, under the
# caption at 166 to 186), clear of the caption; the thumb, drawn at y 183,
# rides on it with its face's top row clear of the caption too.
TRACK_TOP = 19
TRACK_BOTTOM = 24


def slider_track(k):
    def draw(d, f, im):
        f *= k
        glow = Image.new("RGBA", im.size, CLEAR)
        ImageDraw.Draw(glow).rounded_rectangle((2 * f, (TRACK_TOP - 1) * f, 231 * f, TRACK_BOTTOM * f),
                                               radius=3 * f, fill=(127, 127, 127, 60))
        im.alpha_composite(glow.filter(ImageFilter.GaussianBlur(f)))
        d.rounded_rectangle((3 * f, TRACK_TOP * f, 230 * f, (TRACK_BOTTOM - 0.5) * f), radius=2.5 * f,
                            fill=(140, 140, 150, 255))
        d.rounded_rectangle((4 * f, (TRACK_TOP + 1) * f, 229 * f, (TRACK_BOTTOM - 1.5) * f), radius=1.5 * f,
                            fill=(205, 205, 212, 255))

    return smooth(233 * k, 24 * k, draw)


def sound(on):
    def draw_k(k):
        def draw(d, f, im):
            f *= k
            d.rectangle((14 * f, 13 * f, 21 * f, 23 * f), fill=INK)
            d.polygon([(20 * f, 13 * f), (31 * f, 5 * f), (31 * f, 31 * f), (20 * f, 23 * f)], fill=INK)
            d.polygon([(24 * f, 18 * f), (28.5 * f, 12 * f), (28.5 * f, 24 * f)], fill=CLEAR)
            if on:
                for r in (6, 11):
                    d.arc(((31 - r) * f, (18 - r * 1.5) * f, (31 + r) * f, (18 + r * 1.5) * f), start=-65,
                          end=65, fill=INK, width=int(2 * f))
            else:
                red = (220, 50, 50, 255)
                d.line((36 * f, 12 * f, 48 * f, 24 * f), fill=red, width=int(3 * f))
                d.line((36 * f, 24 * f, 48 * f, 12 * f), fill=red, width=int(3 * f))
            track = (70, 170, 80, 255) if on else (150, 150, 160, 255)
            d.rounded_rectangle((62 * f, 4 * f, 116 * f, 32 * f), radius=14 * f, fill=track)
            knob = 102 if on else 76
            d.ellipse(((knob - 12) * f, 6 * f, (knob + 12) * f, 30 * f), fill=WHITE)

        return smooth(120 * k, 36 * k, draw)

    return draw_k


# The flat images of the menu: the tilting background, the see-through panel
# behind the menu buttons, the buttons' faces, the level buttons, the page
# dots.
def background(k):
    # Soft diagonal bands to the very edge, without a frame: the picture
    # overhangs the screen by 50 on each side, and at the largest tilt its
    # edge meets the screen's.
    im = Image.new("RGBA", (64 * k, 64 * k))
    px = im.load()
    light, deep = (6, 252, 208), (40, 236, 214)
    for y in range(64 * k):
        for x in range(64 * k):
            t = 0.5 + 0.5 * math.cos((x + y) / k * 2 * math.pi / 32)
            px[x, y] = tuple(int(round(light[i] + (deep[i] - light[i]) * t)) for i in range(3)) + (255,)
    return im


def panel():
    # Drawn 180 x H (320 or 640): a frame of 2 (4 in HD), clear of the menu
    # buttons' faces.
    return framed((90, 160), (130, 181, 10, 255), (53, 16, 46, 255), inset=(1, 1))


def menu_button(pressed):
    """The menu buttons' faces for a button of 180 x 40, drawn at 360 x 80 (the
    HD size; halved exactly in SD): a raised rounded face inset 4 from the
    panel's sides, the text's 10 of padding inside it; pressed, the face is
    deep and flat for the white text."""
    face, edge, light = ((40, 130, 150, 255), (21, 102, 126, 255), (60, 150, 170, 255)) if pressed else \
        ((236, 244, 214, 255), (95, 125, 30, 255), (252, 255, 244, 255))
    lift = 0 if pressed else 1.5

    def draw(d, f, im):
        f *= 2
        if not pressed:
            d.rounded_rectangle((4 * f, 6 * f, 176 * f, 39 * f), radius=7 * f, fill=(50, 70, 10, 120))
        d.rounded_rectangle((4 * f, (4 + lift) * f, 176 * f, (37 + lift) * f), radius=7 * f, fill=edge)
        d.rounded_rectangle((5 * f, (5 + lift) * f, 175 * f, (36 + lift) * f), radius=6 * f, fill=face)
        d.rounded_rectangle((6 * f, (6 + lift) * f, 174 * f, (20 + lift) * f), radius=5 * f, fill=light)
        d.rectangle((6 * f, (14 + lift) * f, 174 * f, (21 + lift) * f), fill=face)

    return smooth(360, 80, draw)


# The balls in a level: spheres (Tools/PlayerDataBaker/GameMeshes.cpp) whose
# texture wraps round them, u round the upright axis, v from the bottom pole
# to the top. Each shows its pattern (the glass ball a plain colour; the
# others roll theirs round) and over it the light, which does not roll: its
# image is looked up by the way the surface faces the camera (the normal in
# the camera's space, x and y from -1 to 1 across the image), and darkens
# the rim and whitens the highlight as the pictures' light (ball_light) does.
# Being drawn with the ball's own surface, the light ends exactly at the
# ball's edge. A ball towards the screen's side shows more of the light's
# edge and of its side away from the light, and so looks darker: the light
# darkens the rim gently, and a ball's mean colour is its picture's halfway
# between the camera seeing it straight on and at the screen's side
# (SIDE_VIEW degrees off the camera's axis, as level 1's start shows it).
BALL_TEXTURE_SIZE = (128, 64)
BALL_LIGHT_SIZE = (64, 64)
# How much of the pattern's colour the light leaves at the rim, where the
# pictures reach their dark colour.
LIGHT_RIM = 0.7
SIDE_VIEW = 27.0
# The share of a ball's radius its mean colour is taken over: its disc less
# the edge, where the picture's pixels blend with what lies behind them.
MEAN_REACH = 0.92
# The styles in the order of their pictures (BALL_STYLES) and their textures.
MARBLE, STEEL, GLASS, STONE = range(4)


def texel_normal(x, y, size):
    """The place on the unit sphere of a texel (PNG rows run from the top)."""
    w, h = size
    phi = 2 * math.pi * (x + 0.5) / w
    theta = math.pi * (y + 0.5) / h
    return (math.sin(theta) * math.cos(phi), math.cos(theta), math.sin(theta) * math.sin(phi))


def cover_light(x, y):
    """The light over a point of the disc: the share of the pattern's colour
    it keeps and the white it adds."""
    t, s = ball_light(x, y)
    keep = 1.0 - t * (1.0 - LIGHT_RIM)
    return keep * (1.0 - s), s


def disc_samples(n=48):
    for j in range(n):
        for i in range(n):
            x, y = (i + 0.5) / n * 2 - 1, (j + 0.5) / n * 2 - 1
            if x * x + y * y <= MEAN_REACH * MEAN_REACH:
                yield x, y


def picture_mean(style):
    light, dark = BALL_STYLES[style]
    points = [mix(mix(light, dark, t), (255, 255, 255), s) for t, s in (ball_light(x, y) for x, y in disc_samples())]
    return [sum(p[i] for p in points) / len(points) for i in range(3)]


def side_samples():
    """The points of the light (the normals in the camera's space) a ball
    SIDE_VIEW degrees to the left of the camera's axis shows at its disc's
    points: it turns its right side, away from the light, to the camera."""
    c, s = math.cos(math.radians(SIDE_VIEW)), math.sin(math.radians(SIDE_VIEW))
    for x, y in disc_samples():
        yield x * c + math.sqrt(max(0.0, 1.0 - x * x - y * y)) * s, y


def pattern_colour(style):
    """The mean colour a style's pattern needs so that, under the light, its
    ball's mean colour is its picture's, halfway between a ball seen straight
    on and one at the screen's side."""
    lights = [cover_light(x, y) for x, y in list(disc_samples()) + list(side_samples())]
    keep = sum(k for k, _ in lights) / len(lights)
    white = sum(w for _, w in lights) / len(lights) * 255
    return [(m - white) / keep for m in picture_mean(style)]


def waves(n, seed, count, frequency):
    """Smooth noise on the sphere, about -1 to 1: waves along fixed directions."""
    total = 0.0
    for i in range(count):
        a = seed * 7.1 + i * 2.39996
        z = 1.0 - 2.0 * ((i + 0.5) / count)
        r = math.sqrt(1.0 - z * z)
        d = (r * math.cos(a), z, r * math.sin(a))
        f = frequency * (1.0 + 0.37 * ((i * 5 + seed) % 4))
        total += math.sin(f * (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) + a * 3.0)
    return total / math.sqrt(count / 2.0)


def marble_pattern(n):
    # Grey veins winding through the stone.
    v = math.sin(7.0 * (0.6 * n[0] + 0.5 * n[1] + 0.62 * n[2]) + 2.2 * waves(n, 1, 6, 3.0))
    vein = max(0.0, 1.0 - abs(v) / 0.22)
    return 1.0 - 0.32 * vein + 0.03 * waves(n, 2, 5, 9.0), (0.92, 0.95, 1.02)


def steel_pattern(n):
    # Polished, as its picture: a faint broad sheen. (Fine rings and dark
    # grooves showed as stripes and a cross band on a ball a few pixels
    # across, which its picture does not have.)
    return 1.0 + 0.05 * waves(n, 3, 4, 2.5), (1.0, 1.0, 1.0)


def stone_pattern(n):
    # Blotches and dark and light grains.
    light = 1.0 + 0.13 * waves(n, 4, 6, 4.0)
    grain = waves(n, 5, 9, 23.0)
    if grain > 1.3:
        light *= 0.72
    elif grain < -1.4:
        light *= 1.15
    return light, (1.0, 1.0, 1.0)


PATTERNS = {MARBLE: marble_pattern, STEEL: steel_pattern, STONE: stone_pattern}


def rolled_ball(style):
    """A rolling style's texture: its pattern round the sphere, as bright on
    the whole as pattern_colour asks."""
    size = BALL_TEXTURE_SIZE
    lights, weights = [], []
    for y in range(size[1]):
        for x in range(size[0]):
            n = texel_normal(x, y, size)
            light, tint = PATTERNS[style](n)
            lights.append((light, tint))
            # A texel covers the sphere by the sine of its row's angle.
            weights.append(math.hypot(n[0], n[2]))
    total = sum(weights)
    mean = [sum(w * l * t[i] for (l, t), w in zip(lights, weights)) / total for i in range(3)]
    colour = pattern_colour(style)
    im = Image.new("RGBA", size)
    im.putdata([tuple(max(0, min(255, int(round(colour[i] / mean[i] * l * t[i])))) for i in range(3)) + (255,)
                for l, t in lights])
    return im


def glass_ball():
    """The glass ball's pattern: one colour."""
    colour = tuple(max(0, min(255, int(round(v)))) for v in pattern_colour(GLASS))
    return Image.new("RGBA", (8, 8), colour + (255,))


def ball_cover():
    """The light the balls' material lays over their pattern, by the
    surface's normal in the camera's space: the image is the ball's disc seen
    by the camera (x right, y down), and past the disc's edge, where a
    filtered look-up may reach, the edge's light goes on outward. The
    material mixes the pattern with this grey by its alpha a: pattern x
    (1 - a) + grey x a."""
    w, h = BALL_LIGHT_SIZE

    def colour(i, j):
        x, y = (i + 0.5) / w * 2 - 1, (j + 0.5) / h * 2 - 1
        r = max(1.0, math.hypot(x, y))
        keep, white = cover_light(x / r, y / r)
        a = 1.0 - keep
        grey = white / a if a > 0 else 0.0
        return (int(round(grey * 255)),) * 3 + (int(round(a * 255)),)

    im = Image.new("RGBA", (w, h))
    im.putdata([colour(i, j) for j in range(h) for i in range(w)])
    return im


# The GUI skin: 1-pixel edges, the corners cut, slightly see-through.
def skin(size, fill, edge):
    w, h = size
    im = Image.new("RGBA", size, edge + (235,))
    ImageDraw.Draw(im).rectangle((1, 1, w - 2, h - 2), fill=fill + (235,))
    for corner in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        im.putpixel(corner, CLEAR)
    return im


SKIN = {
    "box": ((16, 16), (60, 60, 60), (120, 120, 120)),
    "button": ((16, 16), (100, 100, 100), (160, 160, 160)),
    "button hover": ((16, 16), (110, 110, 110), (180, 180, 180)),
    "button active": ((16, 16), (90, 90, 90), (200, 200, 200)),
    "button on": ((16, 16), (120, 120, 120), (220, 220, 220)),
    "button on hover": ((16, 16), (130, 130, 130), (210, 210, 210)),
    "textfield": ((16, 16), (30, 30, 30), (100, 100, 100)),
    "textfield hover": ((16, 16), (35, 35, 35), (130, 130, 130)),
    "textfield on": ((16, 16), (40, 40, 40), (160, 160, 160)),
    "toggle": ((12, 12), (100, 100, 100), (160, 160, 160)),
    "toggle hover": ((12, 12), (110, 110, 110), (180, 180, 180)),
    "toggle active": ((12, 12), (90, 90, 90), (200, 200, 200)),
    "toggle on": ((12, 12), (100, 150, 100), (190, 220, 190)),
    "toggle on hover": ((12, 12), (120, 160, 120), (200, 230, 200)),
    "toggle on active": ((12, 12), (90, 140, 90), (180, 210, 180)),
    "window": ((32, 32), (60, 60, 70), (130, 130, 150)),
    "window on": ((32, 32), (70, 70, 80), (150, 150, 170)),
    "horizontalslider": ((16, 4), (70, 70, 70), (110, 110, 110)),
    "verticalslider": ((4, 16), (70, 70, 70), (110, 110, 110)),
    "slider thumb": ((8, 12), (170, 170, 170), (220, 220, 220)),
    "slidert humb hover": ((8, 12), (190, 190, 190), (230, 230, 230)),
    "slider thumb active": ((8, 12), (200, 200, 200), (240, 240, 240)),
    "horizontal scrollbar": ((16, 8), (50, 50, 50), (90, 90, 90)),
    "horizontal scrollbar thumb": ((16, 8), (140, 140, 140), (200, 200, 200)),
    "vertical scrollbar": ((8, 16), (50, 50, 50), (90, 90, 90)),
    "vertical scrollbar thumb": ((8, 16), (140, 140, 140), (200, 200, 200)),
}


def radial(size, reach, power):
    im = Image.new("RGBA", (size, size), (255, 255, 255, 0))
    px = im.load()
    c = size / 2
    for y in range(size):
        for x in range(size):
            t = max(0.0, 1.0 - math.hypot(x + 0.5 - c, y + 0.5 - c) / (c * reach))
            px[x, y] = (255, 255, 255, int(round(255 * t ** power)))
    return im


def esc_back():
    im = Image.new("RGBA", (64, 16), (80, 80, 80, 180))
    ImageDraw.Draw(im).rectangle((1, 1, 62, 14), fill=(0, 0, 0, 180))
    for corner in ((0, 0), (63, 0), (0, 15), (63, 15)):
        im.putpixel(corner, CLEAR)
    return im


def esc_text():
    im = Image.new("RGBA", (64, 16), (255, 255, 255, 0))
    d = ImageDraw.Draw(im)
    for x in range(1, 64, 8):
        d.rectangle((x, 3, x + 4, 12), fill=WHITE)
    return im


# Every image: path under Game/, and a function of the scale; prefixed ones
# are drawn again at twice the size under Resources/hd/.
PREFIXED = {
    "Buttons/back": round_button(back_arrow),
    "Buttons/next": round_button(next_arrow),
    "Buttons/previous": round_button(previous_arrow),
    "Buttons/pause": pause_button,
    "Buttons/info": info_button,
    "Buttons/statistics": statistics_button,
    "Menu/title": title,
    "Menu/background": background,
    "Menu/rating0": rating(0),
    "Menu/rating1": rating(1),
    "Menu/rating2": rating(2),
    "Menu/rating3": rating(3),
    "Options/ballstyles": ball_styles,
    "Options/ballstylemarker": ball_style_marker,
    "Options/bubble": bubble,
    "Options/indicator": indicator,
    "Options/calibrate": calibrate(False),
    "Options/calibratepressed": calibrate(True),
    "Options/reset": reset(False),
    "Options/resetpressed": reset(True),
    "Options/sliderthumb": slider_thumb,
    "Options/slidertrack": slider_track,
    "Options/soundon": sound(True),
    "Options/soundoff": sound(False),
}

SINGLE = {
    "Resources/Buttons/menu": lambda: menu_button(False),
    "Resources/Buttons/menupressed": lambda: menu_button(True),
    "Resources/Buttons/level": lambda: framed((32, 32), (106, 57, 156, 255), (58, 117, 16, 255), (2, 2)),
    "Resources/Buttons/levelpressed": lambda: framed((32, 32), (229, 251, 125, 255), (61, 75, 79, 255), (2, 2)),
    "Resources/Menu/panel": panel,
    "Resources/Menu/pagedot": lambda: framed((8, 8), (22, 29, 74, 255), (42, 23, 69, 255)),
    "Resources/Menu/pagemarker": lambda: framed((8, 8), (160, 237, 162, 255), (74, 71, 81, 255)),
    # The ball styles 0 (steel), 1 (marble) and 3 (stone) roll these under
    # the light; the glass ball (style 2) does not roll, and shows its plain
    # colour under the same light.
    "Resources/Balls/ball0": lambda: rolled_ball(STEEL),
    "Resources/Balls/ball1": lambda: rolled_ball(MARBLE),
    "Resources/Balls/ball3": lambda: rolled_ball(STONE),
    "Resources/Balls/glass": glass_ball,
    "Resources/Balls/light": ball_cover,
    "Builtin/Default-Particle": lambda: radial(64, 1.0, 1.5),
    "Builtin/Soft": lambda: radial(32, 1.0, 2.0),
    "Builtin/EscToExit_back": esc_back,
    "Builtin/EscToExit_text": esc_text,
}
for name, (size, fill, edge) in SKIN.items():
    SINGLE["Builtin/GameSkin/" + name] = lambda size=size, fill=fill, edge=edge: skin(size, fill, edge)


def all_images():
    for name, draw in PREFIXED.items():
        yield "Resources/" + name, draw(1)
        yield "Resources/hd/" + name, draw(2)
    for name, draw in SINGLE.items():
        yield name, draw()


def difference(a, b):
    if a.size != b.size:
        return 255.0
    total = 0
    pa, pb = a.convert("RGBA").getdata(), b.convert("RGBA").getdata()
    for p, q in zip(pa, pb):
        # Colour counts as much as the pixel covers.
        total += sum(abs(p[i] * p[3] - q[i] * q[3]) for i in range(3)) / 255 / 3 + abs(p[3] - q[3])
    return total / (a.size[0] * a.size[1]) / 2


def main():
    check = "--check" in sys.argv[1:]
    differing = 0
    for name, image in all_images():
        path = os.path.join(GAME, name + ".png")
        if check:
            if not os.path.exists(path):
                print("missing  %s" % name)
                differing += 1
                continue
            d = difference(image, Image.open(path))
            print("%7.2f  %s" % (d, name))
            differing += d > 3
        elif not os.path.exists(path) or difference(image, Image.open(path)) > 0:
            # A file whose pixels stay is left as it is.
            os.makedirs(os.path.dirname(path), exist_ok=True)
            image.save(path, optimize=True)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
