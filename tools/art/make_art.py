#!/usr/bin/env python3
"""Draws the game's pictures as SVG files under content/Image/.

One style for everything: a deep-purple ink outline, flat cel colours with one lighter
highlight and one darker shade, round joins. Figures are built from a few parts (body,
head, limbs, props) so that each creature keeps its own silhouette. Run again after an edit:
python3 tools/art/make_art.py [CONTENT_DIR]
"""
import math
import os
import sys

INK = "#2b1a33"
CREAM = "#f6e7c8"
ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "content")


def svg(body, w=128, h=128, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
            f'<defs>{defs}</defs>'
            f'<g stroke="{INK}" stroke-width="4" stroke-linejoin="round" stroke-linecap="round">{body}</g></svg>\n')


def write(rel, text):
    path = os.path.join(ROOT, "Image", rel + ".svg")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def shade(hexc, k):
    """k < 0 darkens, k > 0 lightens."""
    c = [int(hexc[i:i + 2], 16) for i in (1, 3, 5)]
    if k >= 0:
        c = [int(v + (255 - v) * k) for v in c]
    else:
        c = [int(v * (1 + k)) for v in c]
    return "#%02x%02x%02x" % tuple(max(0, min(255, v)) for v in c)


def el(cx, cy, rx, ry, fill, extra=""):
    return f'<ellipse cx="{cx}" cy="{cy}" rx="{rx}" ry="{ry}" fill="{fill}" {extra}/>'


def circ(cx, cy, r, fill, extra=""):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{fill}" {extra}/>'


def path(d, fill, extra=""):
    return f'<path d="{d}" fill="{fill}" {extra}/>'


def poly(pts, fill, extra=""):
    return f'<polygon points="{" ".join(f"{x},{y}" for x, y in pts)}" fill="{fill}" {extra}/>'


def line(x1, y1, x2, y2, color=INK, w=4):
    return f'<line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="{color}" stroke-width="{w}"/>'


def shadow(cx=64, cy=118, rx=34):
    return el(cx, cy, rx, 6, "#000000", 'stroke="none" opacity="0.28"')


def eyes(x1, x2, y, r=5, look=1.5, angry=False):
    s = circ(x1, y, r, "#ffffff", 'stroke-width="2.5"') + circ(x2, y, r, "#ffffff", 'stroke-width="2.5"')
    s += circ(x1 + look, y, r * 0.5, INK, 'stroke="none"') + circ(x2 + look, y, r * 0.5, INK, 'stroke="none"')
    if angry:
        s += line(x1 - r, y - r - 3, x1 + r, y - r + 1, INK, 3) + line(x2 - r, y - r + 1, x2 + r, y - r - 3, INK, 3)
    return s


def glow_eyes(x1, x2, y, color, r=4):
    return circ(x1, y, r, color, 'stroke="none"') + circ(x2, y, r, color, 'stroke="none"')


def shine(cx, cy, rx, ry):
    return el(cx, cy, rx, ry, "#ffffff", 'stroke="none" opacity="0.45"')


# ---------------------------------------------------------------- monsters (face right)

def slime(c, crown=False, size=1.0):
    s = shadow(rx=40 * size)
    w, h = 46 * size, 40 * size
    top = 118 - 2 * h
    body = (f"M {64 - w} 116 C {64 - w} {top + 10}, {64 - w * 0.5} {top}, 64 {top} "
            f"C {64 + w * 0.5} {top}, {64 + w} {top + 10}, {64 + w} 116 Z")
    if crown:  # a drip on top: a taller, pointed silhouette
        body = (f"M {64 - w} 116 C {64 - w} {top + 20}, {64 - w * 0.4} {top + 6}, 62 {top - 14} "
                f"C {64 + w * 0.4} {top + 6}, {64 + w} {top + 20}, {64 + w} 116 Z")
    s += path(body, c)
    s += path(f"M {64 - w + 8} 112 Q 64 {118} {64 + w - 8} 112", "none", f'stroke="{shade(c, -0.35)}" stroke-width="5"')
    s += shine(64 - w * 0.45, top + 22, 9 * size, 6 * size)
    s += eyes(70, 88, 84, 6)
    s += path("M 72 98 Q 80 104 88 98", "none", 'stroke-width="3"')
    return svg(s)


def goblin(archer=False):
    skin, cloth = "#7cbf4a", "#8a5a34" if not archer else "#3f6b3a"
    s = shadow()
    # legs
    s += path("M 50 96 L 46 116 L 58 116 L 60 98 Z", shade(cloth, -0.3))
    s += path("M 70 96 L 72 116 L 84 116 L 78 96 Z", shade(cloth, -0.3))
    # tunic
    s += path("M 44 70 Q 64 60 84 70 L 88 100 Q 64 108 40 100 Z", cloth)
    # head with big ears
    s += poly([(40, 40), (14, 30), (38, 54)], skin)
    s += poly([(88, 40), (114, 28), (90, 54)], skin)
    s += el(64, 46, 26, 22, skin)
    s += eyes(60, 78, 44, 5, 2, angry=True)
    s += path("M 62 58 Q 70 62 80 56", "none", 'stroke-width="3"')
    s += poly([(66, 58), (69, 64), (72, 58)], "#ffffff", 'stroke-width="2"')
    if archer:
        s += path("M 30 40 Q 64 4 98 40 L 92 44 Q 64 16 36 44 Z", cloth)  # hood
        s += path("M 100 50 Q 122 80 100 110", "none", 'stroke="#8b5a2b" stroke-width="6"')
        s += line(100, 50, 100, 110, CREAM, 2)
        s += path("M 86 82 L 100 80", "none", 'stroke-width="5"')
    else:
        s += path("M 90 92 L 112 52", "none", 'stroke="#8b5a2b" stroke-width="9"')  # club
        s += el(112, 50, 9, 12, "#a0703c")
        s += circ(86, 90, 6, skin)
    return svg(s)


def bat():
    c = "#5b3a78"
    s = shadow(rx=22, cy=120)
    wing = "M 60 56 L 30 34 L 26 48 L 12 46 L 16 60 L 4 64 L 30 80 Q 44 66 60 70 Z"
    s += path(wing, shade(c, -0.2))
    s += f'<g transform="translate(128 0) scale(-1 1)">{path(wing, shade(c, -0.2))}</g>'
    s += el(64, 64, 20, 22, c)
    s += poly([(50, 48), (46, 30), (58, 44)], c) + poly([(78, 48), (82, 30), (70, 44)], c)
    s += glow_eyes(58, 72, 60, "#ffd23f", 4.5)
    s += poly([(58, 74), (61, 80), (64, 74)], "#ffffff", 'stroke-width="2"')
    s += poly([(66, 74), (69, 80), (72, 74)], "#ffffff", 'stroke-width="2"')
    return svg(s)


def skeleton(mage=False):
    bone = "#efe6d2"
    s = shadow()
    s += line(56, 96, 52, 116, INK, 9) + line(56, 96, 52, 116, bone, 4)
    s += line(72, 96, 76, 116, INK, 9) + line(72, 96, 76, 116, bone, 4)
    if mage:
        s += path("M 40 66 Q 64 58 88 66 L 96 114 Q 64 120 32 114 Z", "#4a3a8c")  # robe
        s += path("M 100 30 L 100 116", "none", 'stroke="#6b4a2a" stroke-width="6"')
        s += circ(100, 26, 9, "#7fd3ff")
        s += shine(97, 23, 3, 2)
    else:
        s += path("M 48 66 L 80 66 L 76 98 L 52 98 Z", "#d9cfb8")  # ribs
        for y in (74, 82, 90):
            s += line(54, y, 74, y, INK, 3)
        s += path("M 84 86 L 114 50", "none", 'stroke="#9aa4b5" stroke-width="7"')  # sword
        s += line(80, 80, 90, 92, INK, 5)
        s += poly([(20, 64), (44, 60), (46, 96), (32, 104), (18, 90)], "#8b5a2b")  # shield
        s += circ(32, 80, 5, "#d9b44a")
    s += path("M 40 40 Q 40 16 64 16 Q 88 16 88 40 Q 88 54 78 58 L 78 66 L 50 66 L 50 58 Q 40 54 40 40 Z", bone)
    s += el(56, 40, 7, 8, INK, 'stroke="none"') + el(74, 40, 7, 8, INK, 'stroke="none"')
    s += glow_eyes(57, 75, 41, "#ff5a3c" if not mage else "#7fd3ff", 2.5)
    s += line(56, 60, 56, 66, INK, 2) + line(64, 60, 64, 66, INK, 2) + line(72, 60, 72, 66, INK, 2)
    if mage:
        s += poly([(30, 26), (64, -4), (98, 26), (64, 20)], "#4a3a8c")
        s += path("M 30 26 Q 64 36 98 26", "none", 'stroke-width="4"')
        s += circ(64, 6, 3, "#ffd23f", 'stroke="none"')
    return svg(s)


def golem():
    c = "#8d8a80"
    s = shadow(rx=44)
    s += path("M 40 96 L 36 116 L 56 116 L 58 96 Z", shade(c, -0.2))
    s += path("M 70 96 L 72 116 L 92 116 L 88 96 Z", shade(c, -0.2))
    s += path("M 30 50 L 98 46 L 104 98 L 26 100 Z", c)  # chest block
    s += path("M 12 56 L 32 50 L 34 96 L 10 104 Z", shade(c, -0.15))  # arms
    s += path("M 96 50 L 118 58 L 120 104 L 96 96 Z", shade(c, -0.15))
    s += path("M 46 22 L 84 20 L 88 48 L 42 50 Z", shade(c, 0.1))  # head
    s += glow_eyes(56, 74, 34, "#6ef0ff", 4)
    s += path("M 44 64 L 60 70 L 56 84", "none", f'stroke="{shade(c, -0.45)}" stroke-width="3"')
    s += path("M 86 60 L 76 76", "none", f'stroke="{shade(c, -0.45)}" stroke-width="3"')
    s += el(68, 108, 0, 0, "none")
    s += path("M 30 50 L 98 46", "none", 'stroke="#6aa84f" stroke-width="5"')  # moss
    return svg(s)


def werewolf():
    fur = "#7a6a5a"
    s = shadow()
    s += path("M 44 92 L 36 116 L 52 116 L 58 96 Z", shade(fur, -0.25))
    s += path("M 74 94 L 80 116 L 94 116 L 86 92 Z", shade(fur, -0.25))
    s += path("M 34 60 Q 60 44 88 58 L 92 98 Q 62 106 36 98 Z", fur)  # hunched body
    s += path("M 36 70 L 14 94 L 22 98 L 18 104 L 30 100 L 44 82 Z", shade(fur, -0.1))  # arm + claws
    s += path("M 84 64 Q 104 58 110 44 L 118 50 L 112 54 L 120 60 L 110 62 Q 100 80 88 84 Z", shade(fur, -0.1))
    s += poly([(56, 30), (58, 6), (70, 24)], fur) + poly([(74, 26), (86, 6), (88, 32)], fur)
    s += path("M 52 40 Q 60 20 82 24 Q 100 28 114 42 L 112 52 Q 96 56 84 56 Q 62 62 52 40 Z", fur)  # snout right
    s += circ(112, 44, 4, INK, 'stroke="none"')
    s += glow_eyes(80, 80, 36, "#ffd23f", 4)
    s += poly([(96, 52), (99, 58), (102, 52)], "#ffffff", 'stroke-width="2"')
    s += path("M 46 62 Q 58 70 70 62", "none", f'stroke="{shade(fur, 0.35)}" stroke-width="4"')
    return svg(s)


def scorpion(c="#d6a24e", crown=False):
    s = shadow(rx=46)
    for i, x in enumerate((38, 50, 62, 74)):
        s += path(f"M {x} 96 L {x - 8} 116", "none", 'stroke-width="5"')
    s += el(58, 92, 34, 16, c)
    # tail curling over the back toward the front
    s += path("M 28 88 Q 8 70 16 44 Q 26 20 54 22 Q 72 24 76 40", "none", f'stroke="{INK}" stroke-width="18"')
    s += path("M 28 88 Q 8 70 16 44 Q 26 20 54 22 Q 72 24 76 40", "none", f'stroke="{c}" stroke-width="10"')
    s += poly([(72, 36), (88, 44), (76, 50)], "#c0392b")
    # pincers toward the right
    s += path("M 86 90 L 104 80", "none", 'stroke-width="6"')
    s += path("M 100 72 Q 124 70 118 86 L 108 82 L 116 92 Q 98 98 96 84 Z", shade(c, 0.05))
    s += eyes(84, 92, 84, 3.5, 1)
    for x in (46, 58, 70):
        s += path(f"M {x} 80 Q {x + 4} 92 {x} 104", "none", f'stroke="{shade(c, -0.35)}" stroke-width="3"')
    if crown:
        s += poly([(44, 74), (50, 62), (56, 74), (62, 60), (68, 74), (74, 62), (80, 76)], "#ffd23f")
    return svg(s)


def treant():
    bark, leaf = "#7a5230", "#4f9a3c"
    s = shadow()
    s += path("M 40 116 L 48 96 L 44 116 M 84 116 L 78 96", "none", 'stroke-width="6"')
    s += path("M 44 114 Q 50 80 46 54 L 82 54 Q 78 80 86 114 Z", bark)
    s += circ(40, 40, 20, leaf) + circ(64, 28, 24, leaf) + circ(90, 40, 20, leaf) + circ(64, 50, 18, leaf)
    s += shine(58, 20, 9, 5)
    s += eyes(58, 74, 72, 4.5, 1.5)
    s += path("M 56 88 Q 66 94 76 88", "none", 'stroke-width="3"')
    s += path("M 98 56 Q 122 82 98 110", "none", 'stroke="#a0703c" stroke-width="6"')
    s += line(98, 56, 98, 110, CREAM, 2)
    s += path("M 82 76 L 98 82", "none", 'stroke-width="5"')
    return svg(s)


def salamander():
    c = "#e2572b"
    s = shadow(rx=46)
    # flame tail to the left
    s += path("M 40 86 Q 20 90 14 72 Q 20 78 24 70 Q 14 56 22 44 Q 28 60 36 60 Q 34 48 44 40 Q 44 62 52 74 Z", "#ffb12b")
    s += path("M 38 82 Q 26 80 26 70 Q 34 74 38 66 Q 42 74 46 78 Z", "#fff07a", 'stroke-width="2"')
    s += el(64, 86, 26, 14, c)
    s += path("M 48 96 L 42 112 M 62 98 L 60 114 M 76 96 L 80 112", "none", 'stroke-width="6"')
    s += el(96, 76, 20, 14, c)  # head
    s += eyes(100, 100, 70, 5, 2)
    s += path("M 98 84 Q 108 86 114 80", "none", 'stroke-width="3"')
    s += path("M 50 76 Q 64 70 80 74", "none", f'stroke="{shade(c, 0.4)}" stroke-width="4"')
    return svg(s)


def ghost():
    c = "#bfe8ff"
    s = el(64, 120, 22, 4, "#000000", 'stroke="none" opacity="0.18"')
    s += path("M 30 100 Q 26 30 64 22 Q 102 30 98 100 L 90 92 L 82 106 L 72 94 L 62 108 L 52 94 L 42 106 Z", c,
              'opacity="0.92"')
    s += shine(50, 44, 10, 7)
    s += el(60, 56, 6, 9, "#2b4a7a", 'stroke="none"') + el(80, 56, 6, 9, "#2b4a7a", 'stroke="none"')
    s += el(72, 76, 6, 7, "#2b4a7a", 'stroke="none"')
    s += poly([(44, 24), (50, 8), (56, 24)], "#e6f7ff", 'stroke-width="3"') + poly([(72, 22), (80, 4), (86, 26)], "#e6f7ff", 'stroke-width="3"')
    return svg(s)


def black_knight():
    steel, dark = "#4a4a5e", "#2a2a3a"
    s = shadow()
    s += path("M 48 94 L 46 116 L 60 116 L 60 96 Z", dark) + path("M 68 96 L 70 116 L 84 116 L 80 94 Z", dark)
    s += path("M 40 58 L 88 58 L 92 100 L 36 100 Z", steel)
    s += path("M 86 88 L 120 40", "none", 'stroke="#c9d3e0" stroke-width="8"')  # sword
    s += line(82, 82, 94, 94, INK, 6)
    s += path("M 14 56 L 44 54 L 46 88 Q 30 106 14 88 Z", dark)  # shield
    s += path("M 30 62 L 30 92 M 20 74 L 40 74", "none", 'stroke="#c0392b" stroke-width="5"')
    s += path("M 44 24 Q 64 8 84 24 L 86 56 L 42 56 Z", steel)  # helm
    s += path("M 50 38 L 80 38", "none", 'stroke-width="6"')
    s += glow_eyes(58, 72, 38, "#ff3b3b", 3)
    s += path("M 64 12 Q 80 -2 96 14 Q 84 10 76 20", "#c0392b")  # plume
    return svg(s)


# ---------------------------------------------------------------- bosses (face right, bigger detail)

def dragon(c="#c0392b", belly="#f3c26b", small=False):
    s = shadow(rx=50)
    wing = "M 54 54 L 30 8 L 22 26 L 8 20 L 12 40 L 0 44 L 34 70 Z"
    s += path(wing, shade(c, -0.3))
    s += path("M 30 94 Q 6 96 4 76 Q 14 86 28 82", shade(c, -0.1))  # tail
    s += el(56, 86, 34, 24, c)
    s += el(60, 92, 20, 14, belly, 'stroke-width="3"')
    s += path("M 36 104 L 32 118 L 46 118 L 48 104 Z M 66 106 L 66 118 L 80 118 L 78 104 Z", shade(c, -0.2))
    s += path("M 76 74 Q 84 50 94 44", "none", f'stroke="{INK}" stroke-width="20"')  # neck
    s += path("M 76 74 Q 84 50 94 44", "none", f'stroke="{c}" stroke-width="12"')
    s += path("M 82 30 Q 100 22 122 38 L 122 50 Q 104 56 86 54 Z", c)  # head
    s += poly([(86, 30), (80, 12), (94, 26)], CREAM) + poly([(96, 26), (96, 8), (104, 26)], CREAM)
    s += glow_eyes(100, 100, 36, "#ffd23f", 4)
    s += path("M 106 50 L 122 48", "none", 'stroke-width="3"')
    if small:
        s += eyes(100, 100, 36, 6, 2)
    for x in (40, 54, 68):
        s += poly([(x, 64), (x + 6, 54), (x + 12, 64)], shade(c, 0.3), 'stroke-width="3"')
    return svg(s)


def trex():
    c = "#5f9e45"
    s = shadow(rx=50)
    s += path("M 40 80 Q 10 84 2 100 Q 24 96 44 98 Z", c)  # tail
    s += el(56, 82, 30, 24, c)
    s += path("M 44 100 L 40 118 L 58 118 L 58 100 Z M 64 100 L 70 118 L 86 118 L 78 98 Z", shade(c, -0.2))
    s += path("M 64 58 Q 70 18 100 20 Q 124 22 124 40 L 122 58 Q 100 62 84 60 Q 78 72 70 72 Z", c)
    s += path("M 92 50 L 122 50", "none", 'stroke-width="3"')
    for x in (96, 104, 112):
        s += poly([(x, 50), (x + 3, 56), (x + 6, 50)], "#ffffff", 'stroke-width="2"')
    s += eyes(96, 96, 32, 5, 2, angry=True)
    s += path("M 76 76 L 86 84 L 82 88", "none", 'stroke-width="5"')  # tiny arm
    for x in (40, 52):
        s += el(x, 70, 5, 4, shade(c, -0.3), 'stroke="none"')
    return svg(s)


def kraken():
    c = "#8e44ad"
    s = shadow(rx=50)
    for i, (x, bend) in enumerate(((24, -14), (40, -8), (58, 6), (76, 10), (94, 16), (108, 20))):
        d = f"M {x + 10} 78 Q {x + bend} 96 {x + bend * 0.3} 116 Q {x + bend + 14} 110 {x + 16} 80"
        s += path(d, shade(c, -0.1 if i % 2 else 0.05))
    s += path("M 26 80 Q 20 16 64 10 Q 108 16 102 80 Z", c)
    s += shine(48, 30, 12, 8)
    for x, y in ((40, 54), (88, 50), (60, 28)):
        s += circ(x, y, 5, shade(c, 0.35), 'stroke-width="2"')
    s += eyes(58, 80, 64, 8, 2, angry=True)
    return svg(s)


def roc():
    c = "#8a5a2b"
    s = shadow(rx=40)
    s += path("M 60 60 L 8 22 L 20 48 L 2 52 L 22 66 L 10 78 L 50 80 Z", shade(c, -0.2))
    s += el(62, 80, 28, 24, c)
    s += path("M 40 98 L 30 118 L 50 112 Z", shade(c, -0.3))
    s += path("M 54 104 L 50 118 M 70 104 L 74 118", "none", 'stroke="#e6b422" stroke-width="6"')
    s += el(88, 48, 20, 18, "#f4f1e8")  # white head
    s += path("M 104 42 L 124 54 L 104 60 Z", "#e6b422")
    s += glow_eyes(94, 94, 44, "#c0392b", 4)
    s += path("M 70 56 L 82 66 M 64 66 L 76 76", "none", f'stroke="{shade(c, 0.3)}" stroke-width="3"')
    return svg(s)


def oni(c="#d9473b", horns=2, king=False):
    s = shadow(rx=46)
    s += path("M 46 98 L 42 118 L 58 118 L 60 98 Z M 70 98 L 72 118 L 88 118 L 84 98 Z", shade(c, -0.3))
    cloth = "#2b2b3a" if king else "#e3c34a"
    s += path("M 30 56 Q 64 44 98 56 L 100 102 Q 64 110 28 102 Z", c)
    s += path("M 34 84 L 94 84 L 96 102 Q 64 110 32 102 Z", cloth)
    if king:
        s += path("M 14 50 Q 64 30 114 50 L 120 112 L 100 106 L 98 60 L 30 60 L 28 106 L 8 112 Z", "#5b1a6e")  # cape
        s += path("M 106 30 L 106 116", "none", 'stroke="#3a2a4a" stroke-width="6"')
        s += circ(106, 24, 9, "#b04cff")
    else:
        s += path("M 100 100 L 118 40", "none", 'stroke="#6b4a2a" stroke-width="10"')  # club
        s += el(118, 36, 9, 16, "#6b4a2a")
    s += el(64, 38, 26, 24, c)
    if horns == 2:
        s += poly([(44, 24), (36, 0), (54, 18)], CREAM) + poly([(84, 24), (92, 0), (74, 18)], CREAM)
    s += eyes(56, 74, 36, 5, 2, angry=True)
    s += path("M 52 52 Q 64 46 78 52", "#ffffff", 'stroke-width="3"')
    s += poly([(54, 52), (57, 44), (60, 51)], "#ffffff", 'stroke-width="2"') + poly([(70, 51), (73, 44), (76, 52)], "#ffffff", 'stroke-width="2"')
    if king:
        s += poly([(42, 18), (46, 4), (54, 14), (64, 0), (74, 14), (82, 4), (86, 18)], "#ffd23f")
    return svg(s)


def colossus():
    c = "#9c9486"
    s = shadow(rx=48)
    s += path("M 30 116 L 34 40 Q 36 8 66 8 Q 94 8 96 40 L 100 116 Z", c)
    s += path("M 36 50 L 60 46 M 70 46 L 94 50", "none", 'stroke-width="7"')  # brow
    s += glow_eyes(48, 82, 58, "#6ef0ff", 5)
    s += path("M 62 50 L 56 82 L 70 84 Z", shade(c, -0.15))  # nose
    s += path("M 48 96 L 84 96", "none", 'stroke-width="5"')
    s += path("M 40 20 L 50 34 M 88 70 L 96 84 L 90 96", "none", f'stroke="{shade(c, -0.4)}" stroke-width="3"')
    s += path("M 34 40 Q 36 8 66 8", "none", 'stroke="#6aa84f" stroke-width="6"')
    return svg(s)


def dire_wolf():
    fur = "#44506b"
    s = shadow(rx=50)
    s += path("M 20 70 Q 4 60 6 40 Q 16 56 30 60", fur)  # tail
    s += el(56, 76, 36, 20, fur)
    s += path("M 30 88 L 26 116 L 40 116 L 42 92 Z M 74 90 L 76 116 L 90 116 L 86 88 Z", shade(fur, -0.25))
    s += path("M 74 66 Q 84 36 104 40 L 126 56 L 118 66 Q 100 72 86 80 Z", fur)
    s += poly([(86, 46), (84, 24), (98, 40)], fur)
    s += glow_eyes(100, 100, 50, "#7fd3ff", 4)
    s += circ(124, 57, 3, INK, 'stroke="none"')
    s += poly([(108, 64), (111, 70), (114, 64)], "#ffffff", 'stroke-width="2"')
    s += path("M 36 64 Q 56 56 76 64", "none", f'stroke="{shade(fur, 0.35)}" stroke-width="4"')
    return svg(s)


def bat_lord():
    c = "#3b2152"
    s = shadow(rx=40)
    wing = "M 58 56 L 24 14 L 20 36 L 2 30 L 8 54 L -2 62 L 30 86 Q 44 70 58 74 Z"
    s += path(wing, "#6b1f3a")
    s += f'<g transform="translate(128 0) scale(-1 1)">{path(wing, "#6b1f3a")}</g>'
    s += path("M 44 60 Q 64 50 84 60 L 88 110 Q 64 118 40 110 Z", c)
    s += el(64, 46, 20, 20, "#d9d1e6")
    s += path("M 44 40 Q 64 28 84 40 L 84 34 Q 64 18 44 34 Z", c)
    s += poly([(46, 34), (40, 14), (56, 28)], c) + poly([(82, 34), (88, 14), (72, 28)], c)
    s += glow_eyes(56, 72, 46, "#ff2b4a", 4)
    s += poly([(58, 56), (60, 62), (62, 56)], "#ffffff", 'stroke-width="2"') + poly([(66, 56), (68, 62), (70, 56)], "#ffffff", 'stroke-width="2"')
    s += poly([(52, 62), (64, 74), (76, 62)], "#c0392b", 'stroke-width="3"')
    return svg(s)


# ---------------------------------------------------------------- characters (face left)

def hero(hair, outfit, hat=None, prop=None, ears=False, wings=False, skin="#f5cfa8"):
    s = shadow(rx=30)
    if wings:
        s += path("M 70 56 Q 110 20 118 50 Q 110 70 74 70 Z", "#bff3ff", 'opacity="0.85"')
        s += path("M 70 70 Q 108 80 104 100 Q 86 104 72 80 Z", "#bff3ff", 'opacity="0.85"')
    s += path("M 52 96 L 50 116 L 62 116 L 62 98 Z M 68 98 L 68 116 L 80 116 L 78 96 Z", shade(outfit, -0.4))
    s += path("M 44 70 Q 64 60 84 70 L 90 102 Q 64 110 38 102 Z", outfit)
    s += path("M 46 86 L 84 86", "none", f'stroke="{shade(outfit, -0.45)}" stroke-width="5"')
    # head
    s += circ(64, 44, 24, skin)
    s += path("M 40 44 Q 38 16 64 16 Q 92 16 90 46 Q 80 30 60 30 Q 50 36 40 44 Z", hair)
    if ears:
        s += poly([(42, 46), (22, 34), (42, 54)], skin)
    s += eyes(52, 68, 48, 4.5, -1.5)
    s += el(48, 56, 4, 2.5, "#ff8a8a", 'stroke="none" opacity="0.6"')
    s += path("M 54 60 Q 58 63 62 60", "none", 'stroke-width="2.5"')
    if hat == "witch":
        s += path("M 30 30 Q 64 36 98 26 L 84 22 L 74 -2 Q 60 8 56 22 Z", "#4a2a7a")
        s += path("M 52 24 Q 66 26 82 22", "none", 'stroke="#ffd23f" stroke-width="5"')
    elif hat == "helmet":
        s += path("M 38 36 Q 40 10 64 10 Q 90 10 90 36 Z", "#b8c2cc")
        s += path("M 64 10 L 64 -2", "none", 'stroke="#c0392b" stroke-width="7"')
    elif hat == "straw":
        s += el(64, 26, 36, 8, "#e9c46a")
        s += path("M 44 26 Q 46 8 64 8 Q 82 8 84 26 Z", "#e9c46a")
        s += path("M 45 22 L 83 22", "none", 'stroke="#c0392b" stroke-width="4"')
    if prop == "sword":
        s += path("M 30 96 L 16 40", "none", 'stroke="#d6dde6" stroke-width="8"')
        s += line(22, 90, 38, 86, INK, 6)
    elif prop == "staff":
        s += path("M 28 116 L 28 48", "none", 'stroke="#6b4a2a" stroke-width="6"')
        s += circ(28, 42, 9, "#ff7ad9")
        s += shine(25, 39, 3, 2)
    elif prop == "bow":
        s += path("M 30 50 Q 8 80 30 110", "none", 'stroke="#8b5a2b" stroke-width="6"')
        s += line(30, 50, 30, 110, CREAM, 2)
    elif prop == "spear":
        s += path("M 24 116 L 24 30", "none", 'stroke="#8b5a2b" stroke-width="6"')
        s += poly([(24, 10), (16, 32), (32, 32)], "#d6dde6")
    elif prop == "fork":
        s += path("M 26 116 L 26 40", "none", 'stroke="#8b5a2b" stroke-width="6"')
        s += path("M 16 22 L 16 40 L 36 40 L 36 22 M 26 22 L 26 40", "none", 'stroke="#9aa4b5" stroke-width="5"')
    elif prop == "wand":
        s += path("M 34 90 L 22 64", "none", 'stroke="#f6e7c8" stroke-width="5"')
        s += poly([(22, 50), (25, 58), (33, 58), (27, 63), (29, 71), (22, 66), (15, 71), (17, 63), (11, 58), (19, 58)], "#ffd23f", 'stroke-width="3"')
    s += circ(40, 84, 6, skin)
    return svg(s)


# ---------------------------------------------------------------- items and shots

def icon(body):
    return svg(body)


def star_icon():
    # Drawn light so the panel can tint it: gold for an earned star, dim for one missed.
    pts = []
    for i in range(10):
        r = 58 if i % 2 == 0 else 24
        a = math.pi / 2 + i * math.pi / 5
        pts.append((round(64 + r * math.cos(a), 1), round(68 - r * math.sin(a), 1)))
    return icon(poly(pts, "#ffffff", 'stroke="#3a3040" stroke-width="5" stroke-linejoin="round"'))


def bow_icon():
    return icon(path("M 40 14 Q 120 64 40 114", "none", 'stroke="#8b5a2b" stroke-width="10"')
                + path("M 40 14 Q 120 64 40 114", "none", 'stroke="#c4894a" stroke-width="4"')
                + line(40, 14, 40, 114, CREAM, 3) + arrow_body(20, 64, 110))


def arrow_body(x0, y, x1):
    s = line(x0 + 12, y, x1 - 14, y, INK, 8) + line(x0 + 12, y, x1 - 14, y, "#c4894a", 4)
    s += poly([(x1, y), (x1 - 18, y - 9), (x1 - 18, y + 9)], "#d6dde6")
    s += poly([(x0, y - 10), (x0 + 16, y), (x0, y + 10), (x0 + 8, y)], "#e74c3c", 'stroke-width="3"')
    return s


def spear_icon():
    return icon(line(16, 112, 96, 32, INK, 12) + line(16, 112, 96, 32, "#8b5a2b", 6)
                + poly([(116, 12), (88, 28), (100, 40)], "#d6dde6") + poly([(90, 30), (84, 24), (104, 44), (98, 38)], "#c0392b"))


def knife_icon():
    return icon(poly([(20, 108), (92, 36), (112, 16), (104, 44), (32, 116)], "#d6dde6")
                + line(20, 108, 40, 88, INK, 14) + line(20, 108, 40, 88, "#6b4a2a", 8)
                + shine(88, 40, 10, 3))


def axe_icon():
    return icon(line(30, 116, 84, 22, INK, 12) + line(30, 116, 84, 22, "#8b5a2b", 6)
                + path("M 72 20 Q 112 12 118 50 Q 96 44 84 56 Z", "#b8c2cc") + shine(100, 30, 8, 4))


def hammer_icon():
    return icon(line(28, 116, 72, 44, INK, 12) + line(28, 116, 72, 44, "#8b5a2b", 6)
                + poly([(54, 24), (94, 6), (116, 48), (76, 66)], "#7f8c9a") + shine(84, 22, 10, 4))


def boomerang_icon():
    return icon(path("M 20 40 Q 30 16 56 22 Q 64 50 108 78 Q 112 104 88 108 Q 60 64 20 40 Z", "#e67e22")
                + path("M 30 34 Q 60 40 96 96", "none", 'stroke="#ffd08a" stroke-width="3"'))


def shuriken_icon():
    pts = []
    for i in range(8):
        a = i * math.pi / 4
        r = 54 if i % 2 == 0 else 16
        pts.append((64 + r * math.cos(a), 64 + r * math.sin(a)))
    return icon(poly([(round(x, 1), round(y, 1)) for x, y in pts], "#9aa4b5") + circ(64, 64, 8, INK, 'stroke="none"'))


def stone_icon():
    return icon(path("M 28 80 Q 20 44 56 30 Q 96 22 106 60 Q 110 98 70 104 Q 36 106 28 80 Z", "#9c9486")
                + shine(56, 46, 12, 6) + path("M 70 70 L 84 80", "none", 'stroke="#6d665c" stroke-width="3"'))


def fireball_icon():
    return icon(path("M 64 118 Q 22 114 24 74 Q 26 48 44 30 Q 44 50 56 52 Q 50 26 72 8 Q 74 36 92 46 Q 106 60 104 80 Q 102 114 64 118 Z", "#ff7b2b")
                + path("M 64 108 Q 40 104 44 80 Q 50 66 58 62 Q 60 76 70 74 Q 66 60 76 50 Q 90 70 88 86 Q 86 106 64 108 Z", "#ffd23f", 'stroke-width="3"'))


def water_spear_icon():
    return icon(path("M 12 64 Q 40 44 84 54 L 120 64 L 84 74 Q 40 84 12 64 Z", "#3aa0e8")
                + path("M 30 64 Q 56 56 90 60", "none", 'stroke="#bfe8ff" stroke-width="4"')
                + circ(22, 40, 5, "#7fd3ff", 'stroke-width="3"') + circ(30, 92, 4, "#7fd3ff", 'stroke-width="3"'))


def wind_icon():
    return icon(path("M 24 104 Q 40 40 104 16 Q 70 52 72 100 Q 52 84 24 104 Z", "#8ee6b0")
                + path("M 40 92 Q 54 56 88 32", "none", 'stroke="#e6fff0" stroke-width="4"'))


def bolt_arrow_icon():
    return icon(poly([(14, 56), (58, 56), (50, 40), (116, 64), (50, 88), (58, 72), (14, 72)], "#ffe14a")
                + path("M 30 64 L 44 58 L 52 70 L 66 62", "none", 'stroke="#ffffff" stroke-width="3"'))


def ice_icon():
    return icon(poly([(12, 64), (60, 44), (118, 64), (60, 84)], "#bfe8ff")
                + poly([(60, 44), (118, 64), (60, 64)], "#e6f7ff", 'stroke-width="3"')
                + shine(48, 58, 10, 3))


def thunder_icon():
    return icon(path("M 20 52 Q 16 24 44 26 Q 52 8 76 14 Q 100 8 106 32 Q 124 38 112 56 Z", "#6b6f8a")
                + poly([(64, 50), (46, 84), (62, 84), (52, 118), (86, 74), (68, 74), (80, 50)], "#ffe14a"))


def flame_pillar_icon():
    return icon(path("M 40 118 Q 30 70 44 40 Q 50 60 56 54 Q 54 22 66 4 Q 72 36 80 40 Q 92 30 90 14 Q 104 60 90 118 Z", "#ff5a2b")
                + path("M 52 116 Q 46 80 58 62 Q 62 76 68 72 Q 70 54 76 48 Q 86 84 78 116 Z", "#ffd23f", 'stroke-width="3"'))


def tornado_icon():
    s = ""
    for i, (y, w) in enumerate(((20, 44), (40, 36), (60, 28), (80, 20), (100, 12))):
        s += el(64 + (i % 2) * 6 - 3, y, w, 9, "#c8d6e5" if i % 2 else "#a4b8cc")
    return icon(s)


def summon(kind):
    if kind == "slime":
        return slime("#7ed957")
    if kind == "bigslime":
        return slime("#3fae5a", crown=True, size=1.18)
    if kind == "cat":
        s = shadow(rx=30)
        c = "#f0a04b"
        s += path("M 30 84 Q 4 70 12 40", "none", 'stroke-width="10"') + path("M 30 84 Q 4 70 12 40", "none", f'stroke="{c}" stroke-width="5"')
        s += path("M 34 92 Q 16 100 8 72", "none", 'stroke-width="10"') + path("M 34 92 Q 16 100 8 72", "none", f'stroke="{c}" stroke-width="5"')
        s += el(60, 92, 30, 20, c)
        s += circ(80, 60, 22, c)
        s += poly([(62, 48), (62, 26), (78, 40)], c) + poly([(86, 40), (100, 26), (100, 50)], c)
        s += eyes(74, 92, 60, 4.5, 1.5)
        s += path("M 80 70 Q 84 74 88 70", "none", 'stroke-width="2.5"')
        return svg(s)
    if kind == "thunderbird":
        s = shadow(rx=30)
        s += path("M 60 60 L 10 30 L 26 56 L 6 62 L 30 74 Z", "#ffe14a")
        s += el(62, 74, 26, 18, "#3a6fd8")
        s += circ(90, 54, 14, "#3a6fd8")
        s += poly([(102, 50), (122, 56), (102, 62)], "#ffb12b")
        s += glow_eyes(92, 92, 50, "#ffe14a", 3.5)
        s += poly([(40, 88), (30, 112), (48, 96)], "#ffe14a")
        return svg(s)
    if kind == "gargoyle":
        s = shadow(rx=34)
        c = "#7f8c9a"
        s += path("M 54 50 L 16 20 L 20 44 L 4 50 L 28 72 Z", shade(c, -0.2))
        s += path("M 40 64 Q 64 54 86 64 L 90 104 Q 64 112 36 104 Z", c)
        s += circ(66, 44, 20, c)
        s += poly([(50, 30), (44, 12), (60, 26)], c) + poly([(80, 28), (90, 12), (84, 34)], c)
        s += glow_eyes(62, 76, 44, "#ff5a3c", 3.5)
        return svg(s)
    if kind == "phoenix":
        s = shadow(rx=30)
        s += path("M 58 62 L 8 18 Q 30 30 24 44 Q 40 40 40 56 Z", "#ff7b2b")
        s += path("M 40 90 Q 20 116 6 110 Q 24 104 22 92 Q 10 96 4 86 Q 26 86 40 78 Z", "#ffd23f")
        s += el(62, 76, 24, 18, "#e63b2b")
        s += circ(88, 54, 14, "#e63b2b")
        s += path("M 84 40 Q 86 24 100 20 Q 94 32 96 40", "#ffd23f", 'stroke-width="3"')
        s += poly([(100, 50), (120, 56), (100, 62)], "#ffd23f")
        s += glow_eyes(90, 90, 52, "#fff07a", 3.5)
        return svg(s)
    if kind == "wolf":
        return dire_wolf().replace("#44506b", "#9a8f80")
    if kind == "treant":
        return treant()
    raise ValueError(kind)


def coin_icon():
    return icon(circ(64, 64, 48, "#f2b632") + circ(64, 64, 34, "#ffd45e", 'stroke-width="3"')
                + path("M 56 46 L 72 46 L 72 84 M 56 84 L 80 84", "none", 'stroke="#b07a12" stroke-width="6"')
                + shine(46, 42, 10, 6))


def shot(kind):
    """Projectiles as they fly, pointing right (the way the player's shots travel is set by flip)."""
    if kind == "arrow":
        return svg(arrow_body(8, 64, 122))
    if kind == "spear":
        return svg(line(6, 64, 96, 64, INK, 12) + line(6, 64, 96, 64, "#8b5a2b", 6) + poly([(124, 64), (94, 52), (94, 76)], "#d6dde6"))
    if kind == "knife":
        return svg(poly([(16, 56), (96, 56), (124, 64), (96, 72), (16, 72)], "#d6dde6") + line(10, 64, 30, 64, "#6b4a2a", 12) + shine(70, 60, 18, 2))
    if kind == "axe":
        return axe_icon()
    if kind == "hammer":
        return hammer_icon()
    if kind == "boomerang":
        return boomerang_icon()
    if kind == "shuriken":
        return shuriken_icon()
    if kind == "stone":
        return stone_icon()
    if kind == "fireball":  # a ball with a tail of flame behind it
        return svg(path("M 8 64 Q 40 38 70 40 Q 50 52 56 64 Q 50 76 70 88 Q 40 90 8 64 Z", "#ff9a2b", 'opacity="0.9"')
                   + circ(84, 64, 30, "#ff5a2b") + circ(88, 60, 18, "#ffd23f", 'stroke-width="3"') + shine(94, 52, 6, 4))
    if kind == "water":
        return water_spear_icon()
    if kind == "wind":
        return svg(path("M 30 10 Q 110 30 110 64 Q 110 98 30 118 Q 80 90 80 64 Q 80 38 30 10 Z", "#8ee6b0", 'opacity="0.95"')
                   + path("M 46 24 Q 96 44 96 64", "none", 'stroke="#e6fff0" stroke-width="4"'))
    if kind == "bolt":
        return bolt_arrow_icon()
    if kind == "ice":
        return ice_icon()
    if kind == "lightning":
        return svg(poly([(70, 0), (34, 66), (60, 66), (40, 128), (96, 50), (68, 50), (90, 0)], "#ffe14a")
                   + poly([(72, 12), (50, 58), (70, 58)], "#ffffff", 'stroke="none"'), 128, 128)
    if kind == "pillar":
        return flame_pillar_icon()
    if kind == "tornado":
        return tornado_icon()
    if kind == "enemy":  # a spinning ember the ranged monsters spit
        return svg(poly([(64, 14), (114, 64), (64, 114), (14, 64)], "#ff9f43") + poly([(64, 38), (90, 64), (64, 90), (38, 64)], "#ffe0a3", 'stroke-width="3"'))
    if kind == "bossfire":
        return svg(path("M 120 64 Q 88 36 58 40 Q 78 52 72 64 Q 78 76 58 88 Q 88 92 120 64 Z", "#b04cff", 'opacity="0.9"')
                   + circ(44, 64, 30, "#e0442b") + circ(40, 60, 17, "#ffb12b", 'stroke-width="3"'))
    if kind == "bossbolt":
        return svg(poly([(124, 54), (70, 44), (76, 60), (4, 64), (60, 74), (54, 88)], "#9b7bff") + line(100, 56, 30, 66, "#ffffff", 3))
    raise ValueError(kind)


def effect(kind):
    if kind == "hit":  # sparks round an open middle, so what was hit stays visible
        s = ""
        for i in range(8):
            a = i * math.pi / 4 + 0.3
            x1, y1 = 64 + 30 * math.cos(a), 64 + 30 * math.sin(a)
            x2, y2 = 64 + 58 * math.cos(a), 64 + 58 * math.sin(a)
            s += line(round(x1, 1), round(y1, 1), round(x2, 1), round(y2, 1), "#ffe14a", 7)
        s += f'<circle cx="64" cy="64" r="26" fill="none" stroke="#ffffff" stroke-width="5" opacity="0.9"/>'
        return svg(f'<g stroke-linecap="round">{s}</g>')
    if kind == "shadow":
        return svg(el(64, 64, 60, 22, "#000000", 'stroke="none" opacity="0.35"'), 128, 128)
    if kind == "swirl":
        return svg(path("M 64 64 m -8 0 a 8 8 0 1 1 16 0 a 16 16 0 1 1 -32 0 a 26 26 0 1 1 52 0 a 38 38 0 1 1 -76 0",
                        "none", 'stroke="#7fd3ff" stroke-width="7" opacity="0.9"'))
    if kind == "star":
        pts = [(64 + (52 if i % 2 == 0 else 22) * math.sin(i * math.pi / 5), 64 - (52 if i % 2 == 0 else 22) * math.cos(i * math.pi / 5)) for i in range(10)]
        return svg(poly([(round(x, 1), round(y, 1)) for x, y in pts], "#ffd23f", 'opacity="0.9"') + shine(56, 46, 8, 5))
    if kind == "sparkle":
        s = ""
        for cx, cy, r in ((44, 44, 26), (88, 76, 20), (54, 94, 12)):
            s += poly([(cx, cy - r), (cx + r * 0.25, cy - r * 0.25), (cx + r, cy), (cx + r * 0.25, cy + r * 0.25),
                       (cx, cy + r), (cx - r * 0.25, cy + r * 0.25), (cx - r, cy), (cx - r * 0.25, cy - r * 0.25)], "#fff3a8", 'stroke-width="3"')
        return svg(s)
    if kind == "split":
        return svg(path("M 14 64 L 60 64 L 100 30 M 60 64 L 100 98", "none", 'stroke="#b5f06a" stroke-width="10"')
                   + poly([(114, 20), (92, 24), (104, 42)], "#b5f06a") + poly([(114, 108), (104, 86), (92, 104)], "#b5f06a"))
    if kind == "drop":
        return svg(path("M 64 10 Q 104 64 100 84 Q 96 116 64 116 Q 32 116 28 84 Q 24 64 64 10 Z", "#3aa0e8", 'opacity="0.9"') + shine(50, 80, 8, 12))
    if kind == "sprout":
        return svg(path("M 64 118 L 64 60", "none", 'stroke="#4f9a3c" stroke-width="8"')
                   + path("M 64 70 Q 30 74 22 42 Q 56 40 64 70 Z", "#7ed957") + path("M 64 60 Q 96 62 106 28 Q 70 28 64 60 Z", "#7ed957"))
    if kind == "ring":
        return svg('<circle cx="64" cy="64" r="50" fill="none" stroke="#ffe14a" stroke-width="8" stroke-dasharray="18 10" opacity="0.9"/>'
                   '<circle cx="64" cy="64" r="36" fill="none" stroke="#ffffff" stroke-width="4" opacity="0.7"/>')
    if kind == "blast":  # a shock ring, hollow
        s = '<circle cx="64" cy="64" r="46" fill="none" stroke="#ff9f43" stroke-width="12" opacity="0.85"/>'
        s += '<circle cx="64" cy="64" r="46" fill="none" stroke="#fff3a8" stroke-width="4"/>'
        return svg(s)
    raise ValueError(kind)


# ---------------------------------------------------------------- menu icons, coin packs, buff badges

def nest(picture, x, y, size):
    """Another drawing placed inside this one, scaled to a size x size square at (x, y)."""
    inner = picture.strip()
    head_end = inner.index(">") + 1
    return f'<svg x="{x}" y="{y}" width="{size}" height="{size}" viewBox="0 0 128 128">' + inner[head_end:]


def coin_at(cx, cy, r, tilt=1.0):
    """A coin seen a little from above (tilt < 1 squashes it into a stacked disc)."""
    ry = r * tilt
    s = el(cx, cy + ry * 0.25, r, ry, "#d09a2a") if tilt < 1 else ""
    s += el(cx, cy, r, ry, "#f2b632") + el(cx, cy, r * 0.68, ry * 0.68, "#ffd45e", 'stroke-width="2.5"')
    return s


def coin_stack(cx, base, n, r=16):
    s = ""
    for i in range(n):
        s += coin_at(cx, base - i * 7, r, 0.4)
    return s


def sack(cx, cy, w, h, c="#b98a4e"):
    s = path(f"M {cx - w * 0.5} {cy + h * 0.45} Q {cx - w * 0.62} {cy - h * 0.1} {cx - w * 0.18} {cy - h * 0.3} "
             f"L {cx + w * 0.18} {cy - h * 0.3} Q {cx + w * 0.62} {cy - h * 0.1} {cx + w * 0.5} {cy + h * 0.45} Z", c)
    s += path(f"M {cx - w * 0.18} {cy - h * 0.3} L {cx - w * 0.26} {cy - h * 0.5} L {cx + w * 0.26} {cy - h * 0.5} "
              f"L {cx + w * 0.18} {cy - h * 0.3} Z", shade(c, 0.15))
    s += line(cx - w * 0.22, cy - h * 0.3, cx + w * 0.22, cy - h * 0.3, "#7a4e22", 5)
    s += shine(cx - w * 0.22, cy + h * 0.02, w * 0.07, h * 0.12)
    return s


def chest(cx, cy, w, h, wood="#a0622d", band="#e0b040", open_lid=False):
    s = ""
    if open_lid:
        s += path(f"M {cx - w / 2} {cy - h * 0.1} L {cx - w / 2 + 6} {cy - h * 0.75} L {cx + w / 2 - 6} {cy - h * 0.75} "
                  f"L {cx + w / 2} {cy - h * 0.1} Z", shade(wood, -0.25))
        for i, dx in enumerate((-0.3, -0.1, 0.1, 0.3, 0.0, -0.2, 0.2)):
            s += coin_at(cx + dx * w, cy - h * (0.12 + 0.12 * (i // 4)), w * 0.11, 0.55)
    else:
        s += path(f"M {cx - w / 2} {cy - h * 0.05} Q {cx - w / 2} {cy - h * 0.6} {cx} {cy - h * 0.6} "
                  f"Q {cx + w / 2} {cy - h * 0.6} {cx + w / 2} {cy - h * 0.05} Z", shade(wood, 0.1))
    s += f'<rect x="{cx - w / 2}" y="{cy - h * 0.08}" width="{w}" height="{h * 0.58}" rx="5" fill="{wood}"/>'
    s += f'<rect x="{cx - w / 2}" y="{cy + h * 0.1}" width="{w}" height="{h * 0.09}" fill="{band}" stroke-width="2.5"/>'
    s += f'<rect x="{cx - 7}" y="{cy + h * 0.02}" width="14" height="{h * 0.24}" rx="3" fill="{band}" stroke-width="2.5"/>'
    return s


def gem(cx, cy, r, c="#5ad1ff"):
    s = poly([(cx, cy - r), (cx + r, cy - r * 0.25), (cx, cy + r), (cx - r, cy - r * 0.25)], c)
    s += poly([(cx, cy - r), (cx + r * 0.45, cy - r * 0.25), (cx, cy + r * 0.5), (cx - r * 0.45, cy - r * 0.25)],
              shade(c, 0.45), 'stroke-width="2"')
    return s


def pack(n):
    """Six coin packs, each a step up from the last: a pouch, a sack, coin towers, a chest, an
    open chest, and a hoard with a crown."""
    glow = ["#3a3350", "#3a3350", "#4a3a58", "#5a3f5a", "#6a4455", "#7a4a3a"][n - 1]
    s = circ(64, 66, 56, glow, 'stroke="none" opacity="0.9"')
    if n == 1:
        s += sack(64, 76, 56, 64, "#c99a5e") + coin_at(92, 100, 11)
    elif n == 2:
        s += sack(58, 72, 76, 84) + coin_at(98, 100, 12) + coin_at(24, 104, 10)
    elif n == 3:
        s += coin_stack(34, 104, 4) + coin_stack(64, 104, 7, 17) + coin_stack(94, 104, 5)
    elif n == 4:
        s += chest(64, 82, 88, 64)
    elif n == 5:
        s += chest(64, 86, 96, 66, "#7a3f22", "#ffd45e", open_lid=True) + gem(96, 48, 10)
    else:
        s += path("M 10 112 Q 20 72 64 66 Q 108 72 118 112 Z", "#f2b632")
        for x, y in ((30, 100), (50, 92), (74, 90), (96, 100), (62, 104), (40, 110), (86, 110)):
            s += coin_at(x, y, 11, 0.55)
        s += poly([(36, 66), (40, 34), (54, 50), (64, 26), (74, 50), (88, 34), (92, 66)], "#ffd45e")
        s += gem(64, 54, 8, "#e8454f") + gem(44, 58, 5) + gem(84, 58, 5)
    if n >= 4:
        s += poly([(108, 20), (111, 28), (119, 30), (111, 33), (108, 42), (105, 33), (97, 30), (105, 28)], "#fff3a8", 'stroke-width="2"')
    return svg(s)


def best_tag():
    """A ribbon for the pack that gives the most coins for its price; the label is drawn over it.
    Drawn at the shape of the card's tag (the picture keeps its aspect when it is drawn)."""
    return svg(path("M 6 8 L 230 8 L 214 40 L 230 72 L 6 72 L 22 40 Z", "#e8454f") +
               path("M 20 16 L 216 16", "none", 'stroke="#ff9aa0" stroke-width="4"'), 236, 80)


def check_icon():
    """The chosen entry of a list: a cream tick on a green badge."""
    tick = "M 34 66 L 54 86 L 94 42"
    return svg(f'<rect x="14" y="14" width="100" height="100" rx="26" fill="#5fae4a"/>'
               + f'<rect x="22" y="20" width="84" height="40" rx="18" fill="#ffffff" stroke="none" opacity="0.18"/>'
               + path(tick, "none", 'stroke-width="20"') + path(tick, "none", f'stroke="{CREAM}" stroke-width="11"'))


def map_icon():
    s = poly([(14, 30), (46, 18), (82, 30), (114, 18), (114, 98), (82, 110), (46, 98), (14, 110)], "#e8d6a8")
    s += poly([(46, 18), (82, 30), (82, 110), (46, 98)], "#d8c290")
    s += path("M 28 88 Q 44 60 60 72 Q 78 84 90 52", "none", 'stroke="#c0392b" stroke-width="4" stroke-dasharray="7 6"')
    s += line(88, 40, 100, 52, "#c0392b", 5) + line(100, 40, 88, 52, "#c0392b", 5)
    return svg(s)


def hero_icon():
    s = path("M 24 118 Q 26 80 64 78 Q 102 80 104 118 Z", "#3a6fd8")
    s += circ(64, 54, 26, "#f5cfa8")
    s += path("M 36 50 Q 36 22 64 22 Q 92 22 92 50 Q 80 36 64 40 Q 48 36 36 50 Z", "#d9472b")
    s += eyes(54, 74, 56, 4, 0)
    return svg(s)


def sword_icon():
    s = poly([(58, 96), (58, 30), (64, 10), (70, 30), (70, 96)], "#d6dde6")
    s += line(64, 24, 64, 90, "#ffffff", 2)
    s += f'<rect x="34" y="92" width="60" height="12" rx="5" fill="#e0b040"/>'
    s += f'<rect x="57" y="104" width="14" height="16" rx="3" fill="#6b4a2a"/>' + circ(64, 122, 5, "#e0b040")
    return svg(s)


def gift_icon():
    s = f'<rect x="20" y="56" width="88" height="60" rx="6" fill="#e8454f"/>'
    s += f'<rect x="14" y="40" width="100" height="22" rx="6" fill="#ff6b73"/>'
    s += f'<rect x="56" y="40" width="16" height="76" fill="#ffd45e"/>'
    s += path("M 64 40 Q 40 10 30 30 Q 30 42 64 40 Z", "#ffd45e") + path("M 64 40 Q 88 10 98 30 Q 98 42 64 40 Z", "#ffd45e")
    return svg(s)


def lock_icon():
    s = path("M 40 58 L 40 40 Q 40 16 64 16 Q 88 16 88 40 L 88 58", "none", 'stroke-width="14"')
    s += path("M 40 58 L 40 40 Q 40 16 64 16 Q 88 16 88 40 L 88 58", "none", 'stroke="#b8c2cc" stroke-width="7"')
    s += f'<rect x="26" y="56" width="76" height="60" rx="10" fill="#e0b040"/>'
    s += circ(64, 80, 8, INK, 'stroke="none"') + line(64, 84, 64, 100, INK, 7)
    return svg(s)


def mail_icon(empty=False):
    if empty:  # an open tray with nothing in it
        s = path("M 14 66 L 34 30 L 94 30 L 114 66 L 114 106 L 14 106 Z", "#8a7fa8")
        s += path("M 14 66 L 44 66 L 52 80 L 76 80 L 84 66 L 114 66", "none", 'stroke-width="4"')
        return svg(s)
    s = f'<rect x="12" y="28" width="104" height="74" rx="8" fill="#f6e7c8"/>'
    s += path("M 14 32 L 64 72 L 114 32", "none", 'stroke-width="4"')
    s += circ(64, 72, 10, "#e8454f")
    return svg(s)


def advert_icon():
    """A film clapper: the free coins come with an advert."""
    s = f'<rect x="14" y="50" width="100" height="64" rx="8" fill="#2f2a40"/>'
    s += poly([(14, 26), (108, 14), (112, 38), (18, 50)], "#f6e7c8")
    for i in range(4):
        x = 30 + i * 22
        s += poly([(x, 24 - i * 2.8), (x + 12, 22 - i * 2.8), (x + 4, 46 - i * 3), (x - 8, 48 - i * 3)], INK, 'stroke="none"')
    s += poly([(54, 64), (82, 82), (54, 100)], "#ffd45e")
    return svg(s)


def unknown_icon():
    s = circ(64, 64, 50, "#4a4262")
    s += path("M 46 50 Q 46 28 64 28 Q 84 28 84 48 Q 84 60 70 66 L 68 80", "none", 'stroke="#f6e7c8" stroke-width="10"')
    s += circ(68, 98, 7, "#f6e7c8", 'stroke="none"')
    return svg(s)


def emblem_icon():
    """The game's emblem on the login screen: a sun over drifting dunes."""
    s = circ(64, 64, 58, "#ffb347")
    s += circ(64, 52, 22, "#fff0a8", 'stroke-width="3"')
    s += path("M 8 80 Q 40 62 70 78 Q 96 90 120 76 L 118 92 Q 90 122 64 122 Q 30 122 10 94 Z", "#e3a65b")
    s += path("M 12 96 Q 46 84 78 98 Q 100 106 116 96", "none", 'stroke="#c98a3c" stroke-width="4"')
    return svg(s)


def mp_icon():
    return svg(path("M 64 10 Q 104 64 100 84 Q 96 116 64 116 Q 32 116 28 84 Q 24 64 64 10 Z", "#6aa8ff")
               + path("M 64 34 Q 88 68 86 84 Q 84 102 64 102", "none", 'stroke="#d8ecff" stroke-width="5" opacity="0.8"')
               + shine(48, 84, 7, 12))


def shield_icon(c="#7f9ab8"):
    return svg(path("M 64 12 L 108 28 Q 108 90 64 118 Q 20 90 20 28 Z", c)
               + path("M 64 24 L 96 36 Q 96 84 64 106 Z", shade(c, 0.35), 'stroke="none"'))


def heart_icon(c="#e8454f"):
    return svg(path("M 64 112 Q 14 78 14 46 Q 14 20 40 20 Q 56 20 64 38 Q 72 20 88 20 Q 114 20 114 46 Q 114 78 64 112 Z", c)
               + shine(40, 42, 10, 7))


def orb_icon(c="#a46bd8"):
    return svg(circ(64, 60, 40, c) + circ(64, 60, 24, shade(c, 0.35), 'stroke="none" opacity="0.8"')
               + poly([(40, 112), (88, 112), (80, 96), (48, 96)], "#6b4a2a") + shine(50, 46, 9, 6))


def recycle_icon():
    s = ""
    for i in range(3):
        a0 = i * 2 * math.pi / 3 - math.pi / 2
        a1 = a0 + 1.6
        x0, y0 = 64 + 40 * math.cos(a0), 64 + 40 * math.sin(a0)
        x1, y1 = 64 + 40 * math.cos(a1), 64 + 40 * math.sin(a1)
        s += path(f"M {x0:.1f} {y0:.1f} A 40 40 0 0 1 {x1:.1f} {y1:.1f}", "none", 'stroke-width="14"')
        s += path(f"M {x0:.1f} {y0:.1f} A 40 40 0 0 1 {x1:.1f} {y1:.1f}", "none", 'stroke="#7ed957" stroke-width="7"')
        tx, ty = -math.sin(a1), math.cos(a1)
        nx, ny = math.cos(a1), math.sin(a1)
        s += poly([(round(x1 + tx * 14, 1), round(y1 + ty * 14, 1)), (round(x1 + nx * 12, 1), round(y1 + ny * 12, 1)),
                   (round(x1 - nx * 12, 1), round(y1 - ny * 12, 1))], "#7ed957", 'stroke-width="3"')
    return svg(s)


def mask_icon():
    """Many faces: the buff that rewards changing items."""
    return svg(path("M 12 34 Q 40 20 62 34 Q 64 80 38 98 Q 12 80 12 34 Z", "#f6e7c8")
               + path("M 66 34 Q 88 20 116 34 Q 116 80 90 98 Q 64 80 66 34 Z", "#a46bd8")
               + el(28, 52, 6, 4, INK, 'stroke="none"') + el(48, 52, 6, 4, INK, 'stroke="none"')
               + path("M 28 74 Q 38 84 48 74", "none", 'stroke-width="4"')
               + el(82, 52, 6, 4, INK, 'stroke="none"') + el(102, 52, 6, 4, INK, 'stroke="none"')
               + path("M 82 80 Q 92 70 102 80", "none", 'stroke-width="4"'))


def gear_icon():
    pts = []
    for i in range(32):
        a = i * math.pi / 16
        r = 54 if (i // 2) % 2 == 0 else 42
        pts.append((round(64 + r * math.cos(a + math.pi / 16), 1), round(64 + r * math.sin(a + math.pi / 16), 1)))
    return svg(poly(pts, "#c8ccd8") + circ(64, 64, 18, "#4a4262"))


# The badge of each buff: the background says what it works on, the picture what it is, the
# corner whether it raises (up), saves (down) or doubles.
BUFF_KIND = {"atk": "#b8403a", "hp": "#4d6d8f", "weapon": "#b0702a", "magic": "#6b3fa0", "summon": "#3f8a4a",
             "blade": "#6f7d8f", "blunt": "#8a6a4a", "fire": "#c0502a", "water": "#2f78b8", "wind": "#2f9a80",
             "thunder": "#a88a1a", "mp": "#3f5ab0", "special": "#7a3a6a"}


def buff_badge(kind, picture, corner=None, twice=False):
    c = BUFF_KIND[kind]
    s = f'<rect x="6" y="6" width="116" height="116" rx="26" fill="{c}"/>'
    s += f'<rect x="14" y="14" width="100" height="100" rx="20" fill="{shade(c, 0.22)}" stroke="none"/>'
    s += path("M 20 40 Q 22 20 42 18 L 86 18", "none", 'stroke="#ffffff" stroke-width="4" opacity="0.35"')
    if twice:
        s += nest(picture, 10, 12, 70) + nest(picture, 44, 40, 74)
    else:
        s += nest(picture, 18, 16, 92)
    if corner == "up":
        s += circ(102, 102, 20, "#4fcf6a") + poly([(102, 88), (114, 104), (106, 104), (106, 114), (98, 114), (98, 104), (90, 104)], "#ffffff", 'stroke-width="2.5"')
    elif corner == "down":
        s += circ(102, 102, 20, "#4aa3f0") + poly([(102, 116), (114, 100), (106, 100), (106, 90), (98, 90), (98, 100), (90, 100)], "#ffffff", 'stroke-width="2.5"')
    return svg(s)


def buff_badges():
    knife, axe, hammer, stone = knife_icon(), axe_icon(), hammer_icon(), stone_icon()
    fire, water, wind, thunder = fireball_icon(), water_spear_icon(), wind_icon(), thunder_icon()
    slime_pic, shield, drop = summon("slime"), shield_icon(), mp_icon()
    return {
        2: buff_badge("atk", sword_icon(), "up"),
        3: buff_badge("hp", shield, "up"),
        4: buff_badge("weapon", shield_icon("#b8894a")),
        5: buff_badge("magic", shield_icon("#a46bd8")),
        6: buff_badge("summon", heart_icon("#7ed957"), "up"),
        7: buff_badge("weapon", axe, "up"),
        8: buff_badge("magic", orb_icon(), "up"),
        9: buff_badge("summon", slime_pic, "up"),
        10: buff_badge("blade", knife, "up"),
        11: buff_badge("blade", shield_icon("#c8d0da")),
        12: buff_badge("blunt", hammer, "up"),
        13: buff_badge("blunt", stone),
        14: buff_badge("fire", fire, "up"),
        15: buff_badge("fire", fire, "down"),
        16: buff_badge("water", water, "up"),
        17: buff_badge("water", water, "down"),
        18: buff_badge("wind", wind, "up"),
        19: buff_badge("wind", wind, "down"),
        20: buff_badge("thunder", thunder, "up"),
        21: buff_badge("thunder", thunder, "down"),
        22: buff_badge("magic", orb_icon(), twice=True),
        23: buff_badge("weapon", knife, twice=True),
        24: buff_badge("summon", slime_pic, twice=True),
        25: buff_badge("special", mask_icon()),
        26: buff_badge("mp", recycle_icon()),
        27: buff_badge("mp", drop, "down"),
        28: buff_badge("special", effect("blast")),
        29: buff_badge("summon", effect("sprout")),
        30: buff_badge("mp", gem_icon(), "up"),
        31: buff_badge("summon", slime_pic),
        32: buff_badge("summon", summon("bigslime")),
        33: buff_badge("weapon", bow_icon()),
        34: buff_badge("weapon", spear_icon()),
        35: buff_badge("fire", fire),
        36: buff_badge("water", water),
        37: buff_badge("wind", wind),
        38: buff_badge("thunder", bolt_arrow_icon()),
        39: buff_badge("magic", effect("swirl")),
        40: buff_badge("summon", heart_icon(), "up"),
        41: buff_badge("special", effect("hit"), "up"),
    }


def gem_icon():
    return svg(gem(64, 64, 46, "#5ad1ff"))


def menu_art():
    ui = {"Map": map_icon(), "Hero": hero_icon(), "Sword": sword_icon(), "Gift": gift_icon(), "Lock": lock_icon(),
          "Mail": mail_icon(), "MailEmpty": mail_icon(empty=True), "Advert": advert_icon(), "Unknown": unknown_icon(),
          "Emblem": emblem_icon(), "Mp": mp_icon(), "BestTag": best_tag(), "Gear": gear_icon(),
          "Check": check_icon()}
    for name, text in ui.items():
        write(f"UI/{name}", text)
    for n in range(1, 7):
        write(f"UI/Pack_{n}", pack(n))
    for n, text in buff_badges().items():
        write(f"Buff/Buff_{n:02d}", text)
    # These were font glyphs; a description file of the same name would be found before the drawing.
    for rel in ["UI/Mp"] + [f"Buff/Buff_{n:02d}" for n in range(2, 42)]:
        old = os.path.join(ROOT, "Image", rel + ".json")
        if os.path.exists(old):
            os.remove(old)


# ---------------------------------------------------------------- backdrops

STAGES = {
    # sky top, sky bottom, far, mid, ground, lane a, lane b, lane edge, props
    1: ("#8fd3ff", "#d8f1ff", "#9cc9a0", "#6fae5a", "#4e8a3c", "#8dbf5a", "#7fb24e", "#3b5a22", "meadow"),
    2: ("#5c7fa8", "#a9c8c8", "#3f6b55", "#2f5a40", "#2b4a2e", "#5f8f46", "#55843f", "#213a1c", "woods"),
    3: ("#f6b26b", "#ffe3a8", "#e3a65b", "#d69447", "#c98a3c", "#e8c27a", "#dfb66c", "#8a5a2b", "dunes"),
    4: ("#2b2540", "#5b5470", "#3a3550", "#2e2a3f", "#252233", "#5a5566", "#524d5e", "#18151f", "graveyard"),
    5: ("#3a0f14", "#a8341c", "#4a1d1a", "#2e1412", "#231010", "#4b2a24", "#43251f", "#120808", "volcano"),
    6: ("#1d3448", "#4d7d99", "#2f5570", "#24445c", "#1b3346", "#a9d4e6", "#9ac8dc", "#2a5068", "cavern"),
    7: ("#254d3a", "#78b08a", "#1f5a3f", "#17472f", "#143a27", "#4e8c4c", "#468245", "#0f2a1a", "forest"),
    8: ("#b7a37a", "#efe0b8", "#a89268", "#8d7a55", "#6f6044", "#cbb88e", "#c0ad84", "#5a4a30", "temple"),
    9: ("#1a1a2e", "#4a3f5c", "#2e2a3a", "#24212e", "#1c1a24", "#6b6878", "#626070", "#141218", "fortress"),
    10: ("#12061f", "#4a1640", "#2a0f30", "#200b26", "#17081c", "#6e1f3a", "#651c35", "#0c0410", "throne"),
}


def backdrop(n):
    sky1, sky2, far, mid, ground, lane_a, lane_b, edge, kind = STAGES[n]
    W, H = 1280, 720
    top, bottom = 144, 576  # the three lanes' band: world y from +3 to -3
    lane_h = (bottom - top) / 3
    defs = (f'<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{sky1}"/>'
            f'<stop offset="1" stop-color="{sky2}"/></linearGradient>'
            f'<linearGradient id="fade" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#000" stop-opacity="0"/>'
            f'<stop offset="1" stop-color="#000" stop-opacity="0.35"/></linearGradient>')
    s = f'<rect x="0" y="0" width="{W}" height="{H}" fill="url(#sky)" stroke="none"/>'
    rnd = __import__("random").Random(n * 7919)
    # far layer: a hill or mountain line
    if kind in ("volcano",):
        s += path("M 0 150 L 200 110 L 420 40 L 470 30 L 520 44 L 760 120 L 980 80 L 1280 130 L 1280 160 L 0 160 Z", far, 'stroke="none"')
        s += path("M 420 40 Q 446 0 470 30 Q 500 -10 520 44", "#ff7b2b", 'stroke="none" opacity="0.8"')
    elif kind in ("cavern",):
        s += path("M 0 0 L 1280 0 L 1280 60 " + " ".join(f"L {x} {rnd.choice((70, 110, 140))} L {x + 40} 60" for x in range(1240, 0, -80)) + " L 0 60 Z", far, 'stroke="none"')
    elif kind in ("fortress", "throne", "temple"):
        s += "".join(f'<rect x="{x}" y="{rnd.randint(40, 90)}" width="70" height="140" fill="{far}" stroke="none"/>' for x in range(0, 1280, 110))
    else:
        s += path("M 0 130 " + " ".join(f"Q {x + 80} {rnd.randint(50, 110)} {x + 160} {rnd.randint(100, 130)}" for x in range(0, 1280, 160)) + " L 1280 160 L 0 160 Z", far, 'stroke="none"')
    # mid layer, just above the lanes
    if kind in ("woods", "forest"):
        for x in range(-20, 1300, 70):
            h = rnd.randint(60, 110)
            s += poly([(x, 150), (x + 30, 150 - h), (x + 60, 150)], mid, 'stroke="none"')
    elif kind == "graveyard":
        s += path("M 0 150 Q 640 110 1280 150 Z", mid, 'stroke="none"')
        for x in range(60, 1280, 150):
            s += path(f"M {x} 148 L {x} 120 Q {x + 14} 104 {x + 28} 120 L {x + 28} 148 Z", "#6d6a7a", 'stroke-width="3"')
        s += circ(1100, 60, 34, "#f4f1e8", 'stroke="none" opacity="0.9"')
    elif kind == "dunes":
        s += path("M 0 150 Q 300 100 600 140 Q 900 100 1280 140 L 1280 160 L 0 160 Z", mid, 'stroke="none"')
        s += circ(200, 60, 36, "#fff3c4", 'stroke="none"')
    elif kind == "meadow":
        s += path("M 0 150 Q 320 120 640 146 Q 960 118 1280 146 L 1280 160 L 0 160 Z", mid, 'stroke="none"')
        for x in (180, 520, 900):
            s += el(x, 50, 60, 16, "#ffffff", 'stroke="none" opacity="0.85"') + el(x + 40, 40, 40, 14, "#ffffff", 'stroke="none" opacity="0.85"')
    elif kind == "throne":
        s += path("M 540 150 L 560 40 L 640 10 L 720 40 L 740 150 Z", "#3a1240", 'stroke="none"')
        s += poly([(590, 40), (610, 14), (630, 36), (650, 6), (670, 36), (690, 14), (710, 40)], "#c9a227", 'stroke="none"')
    elif kind == "temple":
        for x in range(80, 1280, 220):
            s += f'<rect x="{x}" y="40" width="36" height="110" fill="{mid}" stroke="none"/>'
    else:
        s += path("M 0 152 Q 640 126 1280 152 Z", mid, 'stroke="none"')
    # ground band under and round the lanes
    s += f'<rect x="0" y="{top - 12}" width="{W}" height="{H - top + 12}" fill="{ground}" stroke="none"/>'
    # the lanes: alternating shades with a worn path down the middle, and the stage's own marks
    for i in range(3):
        y = top + i * lane_h
        fill = lane_a if i % 2 == 0 else lane_b
        s += f'<rect x="0" y="{y + 3}" width="{W}" height="{lane_h - 6}" rx="14" fill="{fill}" stroke="{edge}" stroke-width="6"/>'
        s += f'<rect x="12" y="{y + lane_h / 2 - 10}" width="{W - 24}" height="20" rx="10" fill="#ffffff" stroke="none" opacity="0.08"/>'
        for _ in range(26):
            x = rnd.randint(10, W - 40)
            yy = rnd.uniform(y + 14, y + lane_h - 14)
            s += lane_mark(kind, x, yy, edge, fill, rnd)
    s += f'<rect x="0" y="{bottom}" width="{W}" height="{H - bottom}" fill="url(#fade)" stroke="none"/>'
    return svg(f'<g stroke-width="3">{s}</g>', W, H, defs)


def lane_mark(kind, x, y, edge, fill, rnd):
    dark = shade(fill, -0.18)
    light = shade(fill, 0.2)
    if kind in ("meadow", "woods", "forest"):
        if rnd.random() < 0.25 and kind == "meadow":
            c = rnd.choice(("#ffffff", "#ffd23f", "#ff8ac6"))
            return circ(x, round(y, 1), 3.5, c, 'stroke="none"')
        return path(f"M {x} {y:.1f} l 4 -10 l 3 10 l 4 -8 l 2 8", "none", f'stroke="{dark}" stroke-width="2.5"')
    if kind == "dunes":
        return path(f"M {x} {y:.1f} q 20 -6 40 0", "none", f'stroke="{dark}" stroke-width="2.5"')
    if kind == "graveyard":
        return el(x, round(y, 1), 6, 3, dark, 'stroke="none"') if rnd.random() < 0.7 else path(f"M {x} {y:.1f} l 10 -4 m -6 -2 l 2 8", "none", f'stroke="#d9d1c0" stroke-width="2.5"')
    if kind == "volcano":
        return path(f"M {x} {y:.1f} l 14 4 l 10 -6 l 12 5", "none", 'stroke="#ff6a2b" stroke-width="3" opacity="0.85"')
    if kind == "cavern":
        return path(f"M {x} {y:.1f} l 18 -3", "none", f'stroke="{light}" stroke-width="3"')
    if kind in ("temple", "fortress"):
        return f'<rect x="{x}" y="{y - 8:.1f}" width="34" height="16" fill="none" stroke="{dark}" stroke-width="2"/>'
    if kind == "throne":
        return path(f"M {x} {y:.1f} l 6 -6 l 6 6 l -6 6 Z", "#c9a227", 'stroke="none" opacity="0.5"')
    return ""


def main():
    monsters = {
        1: slime("#7ed957"), 2: slime("#4aa3f0", crown=True), 3: goblin(), 4: goblin(archer=True), 5: bat(),
        6: skeleton(), 7: skeleton(mage=True), 8: golem(), 9: werewolf(), 10: scorpion(), 11: treant(),
        12: salamander(), 13: ghost(), 14: black_knight(),
    }
    for n, text in monsters.items():
        write(f"Enemy/Enemy_{n}", text)
    bosses = {
        1000: dragon("#4caf50", "#d8f0a0", small=True), 1001: dragon(), 1002: trex(), 1003: scorpion("#8e3b2b", crown=True),
        1004: kraken(), 1005: roc(), 1006: oni(), 1007: colossus(), 1008: dire_wolf(), 1009: bat_lord(),
        1010: oni("#6b2a8a", king=True),
    }
    for n, text in bosses.items():
        write(f"Boss/Boss_{n}", text)
    heroes = {
        1: hero("#d9472b", "#3a6fd8", prop="sword"), 2: hero("#6b3fa0", "#5b2a86", hat="witch", prop="staff"),
        3: hero("#f2d16b", "#3f8f4a", ears=True, prop="bow"), 4: hero("#5a3a22", "#c0392b", hat="helmet", prop="spear"),
        5: hero("#8a5a2b", "#5f8f46", hat="straw", prop="fork"), 6: hero("#ff9ad5", "#a46bd8", wings=True, prop="wand"),
    }
    for n, text in heroes.items():
        write(f"Player/player_{n}", text)
    items = {
        1001: bow_icon(), 1002: spear_icon(), 1003: knife_icon(), 1004: axe_icon(), 1005: hammer_icon(),
        1006: boomerang_icon(), 1007: shuriken_icon(), 1008: stone_icon(),
        3001: fireball_icon(), 3002: water_spear_icon(), 3003: wind_icon(), 3004: bolt_arrow_icon(), 3005: ice_icon(),
        3006: thunder_icon(), 3007: flame_pillar_icon(), 3008: tornado_icon(),
        5001: summon("slime"), 5002: summon("bigslime"), 5003: summon("cat"), 5004: summon("thunderbird"),
        5005: summon("gargoyle"), 5006: summon("phoenix"), 5007: summon("wolf"), 5008: summon("treant"),
    }
    for n, text in items.items():
        write(f"Iteam/Iteam_{n}", text)
    shots = {
        1001: "arrow", 1002: "spear", 1003: "knife", 1004: "axe", 1005: "hammer", 1006: "boomerang", 1007: "shuriken",
        1008: "stone", 3001: "fireball", 3002: "water", 3003: "wind", 3004: "bolt", 3005: "ice", 3006: "lightning",
        3007: "pillar", 3008: "tornado",
    }
    for n, kind in shots.items():
        write(f"Shot/Shot_{n}", shot(kind))
    for kind in ("enemy", "bossfire", "bossbolt", "fireball", "lightning"):
        write(f"Shot/{kind}", shot(kind))
    write("Shot/leaf", wind_icon())
    for kind in ("hit", "shadow", "swirl", "star", "sparkle", "split", "drop", "sprout", "ring", "blast"):
        write(f"Effect/{kind}", effect(kind))
    write("UI/Coin", coin_icon())
    write("UI/Star", star_icon())
    write("UI/LaneGo", icon(poly([(36, 20), (108, 64), (36, 108)], "#ffd45e") + poly([(46, 40), (80, 62), (46, 62)], "#fff3c4", 'stroke="none"')))
    for n in STAGES:
        write(f"Battle/Stage_{n}", backdrop(n))
    menu_art()


if __name__ == "__main__":
    main()
