#!/usr/bin/env python3
"""Draws the 28 city illustrations of Vesk Travel as SVG files in svg/.

Run by hand after changing the table below:   python3 app/artwork/generate.py
The output is committed; the build only copies it beside the application.

Every picture is built from the same few layers (sky, sun or moon, distant
relief, water, two rows of buildings, lit windows, one landmark silhouette made
of plain shapes, a foreground bank), so a frame stays within a few dozen
elements: librsvg redraws it on every snapshot, and its cost grows with the
number of elements and the area they fill. Buildings come from a seeded random
generator, so a run always writes the same files. There is no text in any
picture: they are shown in every language.
"""

import math
import os
import random

W, H = 1600, 900
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "svg")


def f(v):
    """A coordinate with at most one decimal, no trailing zeros."""
    s = f"{v:.1f}"
    return s[:-2] if s.endswith(".0") else s


def cx_(x):
    """Keeps shapes inside the frame: GTK clips the picture, but a renderer
    that draws the document unclipped must not spill past its edges."""
    return min(max(x, 0), W)


def rect(x0, y0, x1, y1):
    x0, x1 = cx_(x0), cx_(x1)
    return f"M{f(x0)} {f(y0)}H{f(x1)}V{f(y1)}H{f(x0)}Z"


def poly(points):
    return "M" + "L".join(f"{f(cx_(x))} {f(y)}" for x, y in points) + "Z"


def circle_path(cx, cy, r):
    return (f"M{f(cx - r)} {f(cy)}A{f(r)} {f(r)} 0 1 0 {f(cx + r)} {f(cy)}"
            f"A{f(r)} {f(r)} 0 1 0 {f(cx - r)} {f(cy)}Z")


# ---------------------------------------------------------------------------
# Relief: hills and mountains behind the city.

def ridge(rng, base, amp, y_top, steps=14, smooth=True):
    """A soft line of hills across the whole width, closed at the bottom."""
    xs = [i * W / steps for i in range(steps + 1)]
    ys = [y_top + amp * (0.5 + 0.5 * math.sin(i * 1.3 + rng.random() * 2)) * rng.uniform(0.5, 1.0)
          for i in range(steps + 1)]
    d = f"M0 {f(base)}L0 {f(ys[0])}"
    for i in range(1, steps + 1):
        if smooth:
            mx = (xs[i - 1] + xs[i]) / 2
            d += f"C{f(mx)} {f(ys[i - 1])} {f(mx)} {f(ys[i])} {f(xs[i])} {f(ys[i])}"
        else:
            d += f"L{f(xs[i])} {f(ys[i])}"
    return d + f"L{W} {f(base)}Z"


def peaks(rng, base, count, height, jag=0.25):
    """A jagged mountain range: `count` summits over the width."""
    pts = [(0, base), (0, base - height * 0.35)]
    step = W / count
    for i in range(count):
        x = i * step
        pts.append((x + step * 0.5, base - height * rng.uniform(1 - jag, 1.0)))
        pts.append((x + step, base - height * rng.uniform(0.25, 0.5)))
    pts.append((W, base))
    return poly(pts)


def cone(cx, base, half, height, cap=0.0):
    """A single volcano; with `cap`, also the snow cap as a second path."""
    body = poly([(cx - half, base), (cx - half * 0.12, base - height),
                 (cx + half * 0.12, base - height), (cx + half, base)])
    if cap <= 0:
        return body, None
    y = base - height * (1 - cap)
    t = cap
    snow = poly([(cx - half * 0.12 - (half * 0.88) * t, y), (cx - half * 0.12, base - height),
                 (cx + half * 0.12, base - height), (cx + half * 0.12 + (half * 0.88) * t, y),
                 (cx + half * 0.3 * t, y - 18), (cx, y + 10), (cx - half * 0.35 * t, y - 14)])
    return body, snow


def mesa(x0, x1, base, top):
    """A flat-topped mountain with sloped shoulders."""
    w = x1 - x0
    return (f"M{f(x0 - w * 0.35)} {f(base)}C{f(x0 - w * 0.1)} {f(base - (base - top) * 0.5)} "
            f"{f(x0)} {f(top + 30)} {f(x0 + w * 0.08)} {f(top)}L{f(x1 - w * 0.06)} {f(top + 4)}"
            f"C{f(x1 + w * 0.05)} {f(top + 40)} {f(x1 + w * 0.2)} {f(base - 60)} {f(x1 + w * 0.5)} {f(base)}Z")


def domes(shapes, base):
    """Rounded rocks: (centre x, half width, height) each."""
    d = ""
    for cx, half, h in shapes:
        d += (f"M{f(cx - half)} {f(base)}C{f(cx - half)} {f(base - h * 1.1)} {f(cx - half * 0.45)} "
              f"{f(base - h)} {f(cx)} {f(base - h)}C{f(cx + half * 0.45)} {f(base - h)} "
              f"{f(cx + half)} {f(base - h * 1.1)} {f(cx + half)} {f(base)}Z")
    return d


# ---------------------------------------------------------------------------
# Buildings.

def skyline(rng, base, x0, x1, wmin, wmax, hmin, hmax, roofs=("flat",), gap=(0, 12)):
    """A row of buildings from x0 to x1; returns the path and the boxes."""
    d = ""
    boxes = []
    x = x0
    while x < x1:
        w = rng.uniform(wmin, wmax)
        h = rng.uniform(hmin, hmax)
        top = base - h
        roof = rng.choice(roofs)
        if roof == "flat":
            d += rect(x, top, x + w, base)
        elif roof == "step":
            d += poly([(x, base), (x, top + 30), (x + w * 0.18, top + 30), (x + w * 0.18, top),
                       (x + w * 0.82, top), (x + w * 0.82, top + 30), (x + w, top + 30), (x + w, base)])
        elif roof == "spire":
            d += poly([(x, base), (x, top), (x + w * 0.45, top), (x + w * 0.5, top - h * 0.25),
                       (x + w * 0.55, top), (x + w, top), (x + w, base)])
        elif roof == "slant":
            d += poly([(x, base), (x, top + 26), (x + w, top), (x + w, base)])
        elif roof == "gable":
            d += poly([(x, base), (x, top + w * 0.5), (x + w * 0.5, top), (x + w, top + w * 0.5), (x + w, base)])
        elif roof == "dome":
            r = w / 2
            d += (f"M{f(x)} {f(base)}V{f(top + r)}A{f(r)} {f(r)} 0 0 1 {f(x + w)} {f(top + r)}V{f(base)}Z")
        boxes.append((x, top + 20, x + w, base))
        x += w + rng.uniform(*gap)
    return d, boxes


def windows(rng, boxes, density, size=(7, 11), base_skip=16):
    """Small lit windows scattered over the buildings' faces."""
    d = ""
    for x0, y0, x1, y1 in boxes:
        cols = max(1, int((x1 - x0 - 8) // 16))
        rows = max(1, int((y1 - y0 - base_skip) // 22))
        for c in range(cols):
            for r in range(rows):
                if rng.random() < density:
                    wx = x0 + 6 + c * 16
                    wy = y0 + 8 + r * 22
                    d += rect(wx, wy, wx + size[0], wy + size[1])
    return d


# ---------------------------------------------------------------------------
# Landmarks: simple silhouettes, each a path (or a few) of plain shapes.

def lattice_tower(cx, base, h):
    w = h * 0.36
    legs = poly([(cx - w / 2, base), (cx - w * 0.16, base - h * 0.42), (cx - w * 0.06, base - h * 0.78),
                 (cx - w * 0.02, base - h * 0.97), (cx, base - h), (cx + w * 0.02, base - h * 0.97),
                 (cx + w * 0.06, base - h * 0.78), (cx + w * 0.16, base - h * 0.42), (cx + w / 2, base)])
    arch = (f"M{f(cx - w * 0.3)} {f(base)}Q{f(cx)} {f(base - h * 0.34)} {f(cx + w * 0.3)} {f(base)}Z")
    decks = rect(cx - w * 0.26, base - h * 0.3, cx + w * 0.26, base - h * 0.27) + \
        rect(cx - w * 0.14, base - h * 0.57, cx + w * 0.14, base - h * 0.55)
    return [("evenodd", legs + arch), decks]


def broadcast_tower(cx, base, h):
    w = h * 0.28
    body = poly([(cx - w / 2, base), (cx - w * 0.08, base - h * 0.8), (cx - 3, base - h),
                 (cx + 3, base - h), (cx + w * 0.08, base - h * 0.8), (cx + w / 2, base)])
    arch = f"M{f(cx - w * 0.32)} {f(base)}Q{f(cx)} {f(base - h * 0.22)} {f(cx + w * 0.32)} {f(base)}Z"
    decks = rect(cx - w * 0.22, base - h * 0.46, cx + w * 0.22, base - h * 0.42) + \
        rect(cx - w * 0.12, base - h * 0.7, cx + w * 0.12, base - h * 0.67)
    return [("evenodd", body + arch), decks]


def deco_spire(cx, base, h):
    w = h * 0.22
    return [poly([(cx - w / 2, base), (cx - w / 2, base - h * 0.55), (cx - w * 0.36, base - h * 0.55),
                  (cx - w * 0.36, base - h * 0.68), (cx - w * 0.24, base - h * 0.68), (cx - w * 0.24, base - h * 0.78),
                  (cx - w * 0.12, base - h * 0.78), (cx - w * 0.08, base - h * 0.86), (cx - 2, base - h),
                  (cx + 2, base - h), (cx + w * 0.08, base - h * 0.86), (cx + w * 0.12, base - h * 0.78),
                  (cx + w * 0.24, base - h * 0.78), (cx + w * 0.24, base - h * 0.68), (cx + w * 0.36, base - h * 0.68),
                  (cx + w * 0.36, base - h * 0.55), (cx + w / 2, base - h * 0.55), (cx + w / 2, base)])]


def clock_tower(cx, base, h):
    w = h * 0.14
    body = poly([(cx - w / 2, base), (cx - w / 2, base - h * 0.72), (cx - w * 0.6, base - h * 0.72),
                 (cx - w * 0.6, base - h * 0.76), (cx, base - h), (cx + w * 0.6, base - h * 0.76),
                 (cx + w * 0.6, base - h * 0.72), (cx + w / 2, base - h * 0.72), (cx + w / 2, base)])
    face = circle_path(cx, base - h * 0.64, w * 0.32)
    return [body, ("face", face)]


def wheel(cx, cy, r):
    rim = circle_path(cx, cy, r) + circle_path(cx, cy, r - 8)
    spokes = ""
    for i in range(12):
        a = i * math.pi / 6
        spokes += f"M{f(cx)} {f(cy)}L{f(cx + r * math.cos(a))} {f(cy + r * math.sin(a))}"
    legs = poly([(cx - r * 0.5, cy + r + 40), (cx, cy), (cx + r * 0.5, cy + r + 40)])
    return [("evenodd", rim), legs, ("stroke", spokes)]


def amphitheatre(cx, base, w, h):
    outer = (f"M{f(cx - w / 2)} {f(base)}V{f(base - h * 0.8)}Q{f(cx)} {f(base - h * 1.25)} "
             f"{f(cx + w / 2)} {f(base - h)}V{f(base)}Z")
    holes = ""
    tiers = 3
    for t in range(tiers):
        y1 = base - 10 - t * h * 0.27
        y0 = y1 - h * 0.17
        n = 9
        for i in range(n):
            x = cx - w / 2 + 20 + i * (w - 40) / n
            aw = (w - 40) / n * 0.55
            holes += (f"M{f(x)} {f(y1)}V{f(y0 + aw / 2)}A{f(aw / 2)} {f(aw / 2)} 0 0 1 {f(x + aw)} "
                      f"{f(y0 + aw / 2)}V{f(y1)}Z")
    return [("evenodd", outer + holes)]


def basilica(cx, base, h):
    d = ""
    for dx, s in ((-95, 0.72), (-45, 0.92), (45, 0.95), (95, 0.75), (0, 1.0)):
        x = cx + dx
        hh = h * s
        w = 30 if dx else 40
        d += (f"M{f(x - w / 2)} {f(base)}V{f(base - hh * 0.55)}C{f(x - w / 2)} {f(base - hh * 0.9)} "
              f"{f(x - 4)} {f(base - hh)} {f(x)} {f(base - hh)}C{f(x + 4)} {f(base - hh)} "
              f"{f(x + w / 2)} {f(base - hh * 0.9)} {f(x + w / 2)} {f(base - hh * 0.55)}V{f(base)}Z")
    d += rect(cx - 130, base - h * 0.3, cx + 130, base)
    return [d]


def opera_sails(cx, base, s):
    d = rect(cx - 230 * s, base - 26 * s, cx + 250 * s, base)
    for dx, hh, ww in ((-200, 110, 120), (-110, 150, 140), (0, 185, 150), (110, 140, 130), (190, 100, 100)):
        x = cx + dx * s
        d += (f"M{f(x - ww * s / 2)} {f(base - 20 * s)}Q{f(x - ww * s * 0.1)} {f(base - hh * s * 1.1)} "
              f"{f(x + ww * s / 2)} {f(base - hh * s)}Q{f(x + ww * s * 0.25)} {f(base - hh * s * 0.4)} "
              f"{f(x + ww * s * 0.2)} {f(base - 20 * s)}Z")
    return [d]


def arch_bridge(x0, x1, deck, rise):
    cx = (x0 + x1) / 2
    d = (f"M{f(x0)} {f(deck + 40)}Q{f(cx)} {f(deck - rise * 2)} {f(x1)} {f(deck + 40)}")
    d2 = f"M{f(x0 - 60)} {f(deck)}H{f(x1 + 60)}"
    hangers = ""
    for i in range(1, 12):
        t = i / 12
        x = x0 + (x1 - x0) * t
        y = (1 - t) ** 2 * (deck + 40) + 2 * t * (1 - t) * (deck - rise * 2) + t ** 2 * (deck + 40)
        if y < deck:
            hangers += f"M{f(x)} {f(y)}V{f(deck)}"
    pylons = rect(x0 - 30, deck - 60, x0 + 10, deck + 50) + rect(x1 - 10, deck - 60, x1 + 30, deck + 50)
    return [pylons, ("stroke", d + d2, 14), ("stroke", hangers, 4)]


def onion_domes(cx, base, h):
    d = ""
    for dx, s, w in ((-110, 0.7, 46), (-50, 0.88, 56), (0, 1.0, 70), (55, 0.82, 54), (112, 0.66, 44)):
        x = cx + dx
        top = base - h * s
        neck = top + w * 1.5
        d += rect(x - w * 0.38, neck, x + w * 0.38, base)
        d += (f"M{f(x - w * 0.38)} {f(neck)}C{f(x - w * 0.75)} {f(neck - w * 0.5)} {f(x - w * 0.3)} "
              f"{f(top + w * 0.35)} {f(x)} {f(top)}C{f(x + w * 0.3)} {f(top + w * 0.35)} "
              f"{f(x + w * 0.75)} {f(neck - w * 0.5)} {f(x + w * 0.38)} {f(neck)}Z")
        d += rect(x - 2, top - 26, x + 2, top + 2)
    d += rect(cx - 150, base - h * 0.25, cx + 150, base)
    return [d]


def stupa(cx, base, h):
    d = ""
    w = h * 0.5
    tiers = 6
    for i in range(tiers):
        y1 = base - i * h * 0.09
        y0 = y1 - h * 0.09
        ww = w * (1 - i * 0.14)
        d += poly([(cx - ww / 2, y1), (cx - ww * 0.4, y0), (cx + ww * 0.4, y0), (cx + ww / 2, y1)])
    y = base - tiers * h * 0.09
    d += (f"M{f(cx - w * 0.18)} {f(y)}C{f(cx - w * 0.18)} {f(y - h * 0.1)} {f(cx - 6)} {f(y - h * 0.2)} "
          f"{f(cx)} {f(base - h)}C{f(cx + 6)} {f(y - h * 0.2)} {f(cx + w * 0.18)} {f(y - h * 0.1)} "
          f"{f(cx + w * 0.18)} {f(y)}Z")
    return [d]


def needle_pod(cx, base, h, pod=0.62):
    d = poly([(cx - 26, base), (cx - 9, base - h * pod), (cx - 4, base - h * 0.8), (cx - 1.5, base - h),
              (cx + 1.5, base - h), (cx + 4, base - h * 0.8), (cx + 9, base - h * pod), (cx + 26, base)])
    py = base - h * pod
    d += (f"M{f(cx - 48)} {f(py)}Q{f(cx)} {f(py - 40)} {f(cx + 48)} {f(py)}Q{f(cx)} {f(py + 34)} "
          f"{f(cx - 48)} {f(py)}Z")
    d += rect(cx - 20, py - 70, cx + 20, py - 56)
    return [d]


def sphere_needle(cx, base, h):
    d = poly([(cx - 22, base), (cx - 10, base - h * 0.62), (cx + 10, base - h * 0.62), (cx + 22, base)])
    d += circle_path(cx, base - h * 0.68, h * 0.075)
    d += rect(cx - 4, base - h, cx + 4, base - h * 0.72)
    return [d]


def gate(cx, base, w, h):
    d = rect(cx - w / 2, base - h, cx + w / 2, base - h * 0.8)
    d += rect(cx - w * 0.12, base - h * 1.08, cx + w * 0.12, base - h)
    for i in range(6):
        x = cx - w / 2 + 6 + i * (w - 24) / 5
        d += rect(x, base - h * 0.8, x + 12, base)
    return [d]


def mega_spire(cx, base, h):
    pts_l, pts_r = [], []
    segs = 7
    w = h * 0.16
    for i in range(segs):
        y = base - i * h * 0.11
        ww = w * (1 - i / segs)
        pts_l += [(cx - ww / 2, y), (cx - ww / 2, y - h * 0.11)]
        pts_r += [(cx + ww / 2, y), (cx + ww / 2, y - h * 0.11)]
    top = base - segs * h * 0.11
    return [poly(pts_l + [(cx - 3, top), (cx, base - h), (cx + 3, top)] + list(reversed(pts_r)))]


def three_towers(cx, base, h):
    d = ""
    for dx in (-130, 0, 130):
        d += poly([(cx + dx - 38, base), (cx + dx - 32, base - h), (cx + dx + 32, base - h),
                   (cx + dx + 38, base)])
    d += (f"M{f(cx - 230)} {f(base - h - 6)}H{f(cx + 200)}Q{f(cx + 250)} {f(base - h - 6)} "
          f"{f(cx + 270)} {f(base - h - 24)}H{f(cx - 210)}Q{f(cx - 225)} {f(base - h - 20)} "
          f"{f(cx - 230)} {f(base - h - 6)}Z")
    return [d]


def tapered_tower(cx, base, h):
    return [poly([(cx - 30, base), (cx - 30, base - h * 0.8), (cx - 18, base - h * 0.93),
                  (cx - 3, base - h), (cx + 3, base - h), (cx + 18, base - h * 0.93),
                  (cx + 30, base - h * 0.85), (cx + 30, base)])]


def canal_houses(rng, x0, x1, base):
    d = ""
    x = x0
    while x < x1:
        w = rng.uniform(48, 70)
        h = rng.uniform(150, 230)
        top = base - h
        kind = rng.randrange(3)
        if kind == 0:  # stepped gable
            d += poly([(x, base), (x, top + 40), (x + w * 0.15, top + 40), (x + w * 0.15, top + 20),
                       (x + w * 0.3, top + 20), (x + w * 0.3, top), (x + w * 0.7, top), (x + w * 0.7, top + 20),
                       (x + w * 0.85, top + 20), (x + w * 0.85, top + 40), (x + w, top + 40), (x + w, base)])
        elif kind == 1:  # bell gable
            d += (f"M{f(x)} {f(base)}V{f(top + 50)}C{f(x + w * 0.25)} {f(top + 50)} {f(x + w * 0.25)} "
                  f"{f(top)} {f(x + w * 0.5)} {f(top)}C{f(x + w * 0.75)} {f(top)} {f(x + w * 0.75)} "
                  f"{f(top + 50)} {f(x + w)} {f(top + 50)}V{f(base)}Z")
        else:  # neck gable
            d += poly([(x, base), (x, top + 45), (x + w * 0.25, top + 45), (x + w * 0.25, top + 12),
                       (x + w * 0.5, top), (x + w * 0.75, top + 12), (x + w * 0.75, top + 45),
                       (x + w, top + 45), (x + w, base)])
        x += w + 2
    return d


def obelisk(cx, base, h):
    return [poly([(cx - 26, base), (cx - 17, base - h * 0.93), (cx, base - h), (cx + 17, base - h * 0.93),
                  (cx + 26, base)]) + rect(cx - 50, base - 18, cx + 50, base)]


def stacked_tower(cx, base, h):
    d = rect(cx - 40, base - h * 0.22, cx + 40, base)
    segs = 8
    seg_h = h * 0.07
    y = base - h * 0.22
    for _ in range(segs):
        d += poly([(cx - 34, y), (cx - 46, y - seg_h), (cx + 46, y - seg_h), (cx + 34, y)])
        y -= seg_h
    d += poly([(cx - 22, y), (cx - 14, y - h * 0.1), (cx + 14, y - h * 0.1), (cx + 22, y)])
    d += rect(cx - 3, base - h, cx + 3, y - h * 0.1)
    return [d]


def mosque(cx, base, h):
    r = h * 0.3
    d = rect(cx - r * 1.7, base - h * 0.3, cx + r * 1.7, base)
    d += f"M{f(cx - r)} {f(base - h * 0.3)}A{f(r)} {f(r)} 0 0 1 {f(cx + r)} {f(base - h * 0.3)}Z"
    for s in (-1, 1):
        hx = cx + s * r * 1.2
        hr = r * 0.5
        d += f"M{f(hx - hr)} {f(base - h * 0.3)}A{f(hr)} {f(hr)} 0 0 1 {f(hx + hr)} {f(base - h * 0.3)}Z"
    d += rect(cx - 2, base - h * 0.3 - r - 30, cx + 2, base - h * 0.3 - r + 4)
    for mx in (cx - r * 2.2, cx - r * 1.9, cx + r * 1.9, cx + r * 2.2):
        d += poly([(mx - 7, base), (mx - 7, base - h * 0.9), (mx, base - h), (mx + 7, base - h * 0.9),
                   (mx + 7, base)])
    return [d]


def stepped_pyramid(cx, base, w, h):
    d = ""
    tiers = 5
    for i in range(tiers):
        ww = w * (1 - i * 0.17)
        d += rect(cx - ww / 2, base - (i + 1) * h / tiers, cx + ww / 2, base - i * h / tiers + 1)
    d += rect(cx - w * 0.1, base - h - 26, cx + w * 0.1, base - h + 1)
    return [d]


def column_statue(cx, base, h):
    d = rect(cx - 40, base - 40, cx + 40, base) + rect(cx - 12, base - h * 0.88, cx + 12, base - 40)
    y = base - h * 0.88
    d += poly([(cx - 8, y), (cx - 34, y - h * 0.07), (cx - 6, y - h * 0.05), (cx, y - h * 0.12),
               (cx + 6, y - h * 0.05), (cx + 34, y - h * 0.07), (cx + 8, y)])
    return [d]


def harp_bridge(x0, x1, deck, h):
    px = x0 + (x1 - x0) * 0.35
    pylon = (f"M{f(px - 10)} {f(deck + 10)}Q{f(px - 30)} {f(deck - h * 0.6)} {f(px + 30)} {f(deck - h)}"
             f"L{f(px + 40)} {f(deck - h + 10)}Q{f(px)} {f(deck - h * 0.6)} {f(px + 12)} {f(deck + 10)}Z")
    cables = ""
    for i in range(1, 11):
        t = i / 11
        cables += f"M{f(px + 30 * t)} {f(deck - h * t)}L{f(px + (x1 - px) * t)} {f(deck)}"
    deck_line = f"M{f(x0)} {f(deck)}H{f(x1)}"
    return [pylon, ("stroke", cables, 3), ("stroke", deck_line, 12)]


def pyramid_group(shapes, base):
    d = ""
    for cx, half, h in shapes:
        d += poly([(cx - half, base), (cx, base - h), (cx + half, base)])
    return d


def pyramid_shade(shapes, base):
    d = ""
    for cx, half, h in shapes:
        d += poly([(cx, base - h), (cx + half, base), (cx + half * 0.15, base)])
    return d


def palm(x, base, h, lean=10):
    trunk = (f"M{f(x - 5)} {f(base)}Q{f(x + lean * 0.5)} {f(base - h * 0.5)} {f(x + lean)} {f(base - h)}"
             f"L{f(x + lean + 6)} {f(base - h)}Q{f(x + lean * 0.5 + 8)} {f(base - h * 0.5)} {f(x + 5)} {f(base)}Z")
    tx, ty = x + lean + 3, base - h
    fronds = ""
    for a in (-160, -125, -90, -55, -20):
        r = math.radians(a)
        ex, ey = tx + 70 * math.cos(r), ty + 70 * math.sin(r) + 30
        fronds += (f"M{f(tx)} {f(ty)}Q{f(tx + 40 * math.cos(r))} {f(ty + 40 * math.sin(r) - 12)} "
                   f"{f(ex)} {f(ey)}Q{f(tx + 30 * math.cos(r))} {f(ty + 30 * math.sin(r) + 6)} {f(tx)} {f(ty)}Z")
    return trunk + fronds


def statue_arms(cx, top):
    """A figure with outstretched arms standing on a summit."""
    return poly([(cx - 9, top + 70), (cx - 6, top + 24), (cx - 44, top + 22), (cx - 44, top + 15),
                 (cx - 6, top + 13), (cx - 5, top + 6), (cx, top), (cx + 5, top + 6), (cx + 6, top + 13),
                 (cx + 44, top + 15), (cx + 44, top + 22), (cx + 6, top + 24), (cx + 9, top + 70)])


# ---------------------------------------------------------------------------
# One picture.

class Picture:
    def __init__(self, name, sky, sun=None, glow=None):
        self.name = name
        self.defs = []
        self.body = []
        stops = "".join(f'<stop offset="{o}" stop-color="{c}"/>' for o, c in sky)
        self.defs.append(f'<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">{stops}</linearGradient>')
        self.body.append('<rect width="1600" height="900" fill="url(#sky)"/>')
        if sun:
            cx, cy, r, colour = sun
            if glow:
                self.body.append(f'<circle cx="{cx}" cy="{cy}" r="{r * 2.2:.0f}" fill="{glow}" fill-opacity="0.25"/>')
            self.body.append(f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}"/>')

    def path(self, d, fill, opacity=None, rule=None):
        if not d:
            return
        extra = f' fill-opacity="{opacity}"' if opacity is not None else ""
        extra += f' fill-rule="{rule}"' if rule else ""
        self.body.append(f'<path d="{d}" fill="{fill}"{extra}/>')

    def stroke(self, d, colour, width, opacity=None):
        extra = f' stroke-opacity="{opacity}"' if opacity is not None else ""
        self.body.append(f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" '
                         f'stroke-linecap="round"{extra}/>')

    def water(self, top, colours, shimmer, rng, bottom=900):
        stops = "".join(f'<stop offset="{o}" stop-color="{c}"/>' for o, c in colours)
        self.defs.append(f'<linearGradient id="water" x1="0" y1="0" x2="0" y2="1">{stops}</linearGradient>')
        self.path(rect(0, top, W, bottom), "url(#water)")
        d = ""
        for _ in range(26):
            y = rng.uniform(top + 12, bottom - 10)
            x = rng.uniform(0, W - 150)
            d += f"M{f(x)} {f(y)}h{f(rng.uniform(40, 150))}"
        self.stroke(d, shimmer, 3, 0.5)

    def landmark(self, parts, fill, accent):
        for part in parts:
            if isinstance(part, str):
                self.path(part, fill)
            elif part[0] == "face":
                self.path(part[1], accent)
            elif part[0] == "evenodd":
                self.path(part[1], fill, rule="evenodd")
            elif part[0] == "stroke":
                width = part[2] if len(part) > 2 else 5
                self.stroke(part[1], fill, width)

    def write(self):
        text = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1600 900" width="1600" height="900">'
                f'<defs>{"".join(self.defs)}</defs>\n' + "\n".join(self.body) + "\n</svg>\n")
        with open(os.path.join(OUT, f"{self.name}.svg"), "w", encoding="ascii") as out:
            out.write(text)
        return len(self.body)


def city_row(p, rng, base, far, near, lit, density, far_h=(80, 190), near_h=(60, 170), roofs=("flat",),
             far_roofs=("flat",), near_w=(40, 95), span=(0, W)):
    d, _ = skyline(rng, base, span[0], span[1], 50, 120, far_h[0], far_h[1], far_roofs, gap=(-10, 6))
    p.path(d, far)
    d, boxes = skyline(rng, base + 40, span[0] - 20, span[1], near_w[0], near_w[1], near_h[0], near_h[1], roofs)
    p.path(d, near)
    if density > 0:
        p.path(windows(rng, boxes, density), lit)


def bank(p, y, colour, rng, wobble=10):
    d = f"M0 900V{f(y)}"
    for i in range(1, 9):
        d += f"Q{f(i * 200 - 100)} {f(y + rng.uniform(-wobble, wobble))} {f(i * 200)} {f(y + rng.uniform(-wobble, wobble))}"
    p.path(d + "V900Z", colour)


# ---------------------------------------------------------------------------
# The cities. Each function draws one picture from its own palette and shapes.

def paris(rng):
    p = Picture("photo_paris", [(0, "#f6c9a8"), (0.55, "#f3a88f"), (1, "#e9d6c4")], (1180, 300, 70, "#fff1d6"), "#ffe2b8")
    p.path(ridge(rng, 900, 40, 560), "#d9a596")
    city_row(p, rng, 700, "#c68f8a", "#8e5d6a", "#ffd9a0", 0.12, (60, 140), (50, 120), ("flat", "slant", "dome"))
    p.landmark(lattice_tower(560, 745, 520), "#4b2f45", "#ffd9a0")
    p.water(760, [(0, "#b9848b"), (1, "#6e4a5e")], "#ffe6c6", rng)
    bank(p, 840, "#3b2738", rng)
    return p


def tokyo(rng):
    p = Picture("photo_tokyo", [(0, "#2b1d4f"), (0.6, "#a14a7a"), (1, "#f29a7a")], (300, 220, 40, "#fde9f1"), "#f9b6d0")
    body, snow = cone(1180, 640, 420, 300, 0.22)
    p.path(body, "#6e4a86")
    p.path(snow, "#f4e6f4")
    city_row(p, rng, 700, "#5a3a72", "#2a1c40", "#ffd37a", 0.35, (90, 230), (70, 200), ("flat", "step"))
    p.landmark(broadcast_tower(760, 740, 560), "#e2412f", "#fff")
    bank(p, 800, "#1a1230", rng, 4)
    return p


def new_york(rng):
    p = Picture("photo_new_york", [(0, "#7fb3e6"), (0.7, "#cfe3f4"), (1, "#f4efe3")], (250, 180, 55, "#fffbea"))
    city_row(p, rng, 650, "#9bb1c6", "#5f7489", "#e8f1f8", 0.18, (150, 330), (120, 300), ("flat", "step", "spire"),
             ("flat", "step"), (50, 90))
    p.landmark(deco_spire(980, 690, 600), "#4a5b6e", "#fff")
    p.water(690, [(0, "#6f97b8"), (1, "#2f4e6a")], "#e6f2fb", rng)
    bank(p, 860, "#2c3e50", rng, 4)
    return p


def london(rng):
    p = Picture("photo_london", [(0, "#8e9aa8"), (0.5, "#b8c0c8"), (1, "#dad6cc")], (1250, 260, 60, "#f1ece0"), "#e6e1d4")
    city_row(p, rng, 690, "#9aa0a6", "#6a7178", "#f5e4b8", 0.1, (60, 150), (50, 130), ("flat", "gable", "slant"))
    p.landmark(wheel(1080, 470, 190), "#4d5560", "#f2e6c0")
    p.landmark(clock_tower(470, 730, 500), "#5a4a3c", "#f2e6c0")
    p.water(730, [(0, "#8a8f86"), (1, "#4f564f")], "#e8e3d2", rng)
    bank(p, 850, "#3a3f44", rng, 5)
    return p


def rome(rng):
    p = Picture("photo_rome", [(0, "#f7d9a0"), (0.6, "#f2b77e"), (1, "#f0d8b8")], (320, 330, 80, "#fff3d0"), "#ffdf9e")
    p.path(ridge(rng, 900, 60, 540), "#c9996e")
    city_row(p, rng, 740, "#c48a62", "#9a6447", "#ffe7b0", 0.05, (40, 110), (30, 90), ("flat", "gable", "dome"))
    p.landmark(amphitheatre(930, 760, 700, 330), "#a4683f", "#fff")
    bank(p, 790, "#6e4a30", rng, 8)
    return p


def barcelona(rng):
    p = Picture("photo_barcelona", [(0, "#5ec2e8"), (0.65, "#a8e0ef"), (1, "#fbe7c0")], (1300, 190, 60, "#fffbe6"))
    p.path(ridge(rng, 900, 90, 500), "#7fa882")
    city_row(p, rng, 720, "#d9b38c", "#b7825c", "#fff", 0.0, (50, 120), (40, 110), ("flat", "slant"))
    p.landmark(basilica(620, 760, 470), "#8c5a3c", "#fff")
    p.water(780, [(0, "#2f9bc6"), (1, "#13658e")], "#e0f6ff", rng)
    bank(p, 860, "#e3c9a0", rng, 6)
    return p


def sydney(rng):
    p = Picture("photo_sydney", [(0, "#3d8fd6"), (0.7, "#9ccff0"), (1, "#e6f4fa")], (260, 170, 58, "#fffde8"))
    city_row(p, rng, 620, "#8fb0c8", "#5f7f99", "#fff", 0.0, (60, 200), (40, 150), ("flat", "step"), span=(700, W))
    p.water(640, [(0, "#1f7fb8"), (1, "#0d4d7a")], "#d8f1ff", rng)
    p.landmark(arch_bridge(900, 1500, 640, 120), "#3d4f5c", "#fff")
    p.landmark(opera_sails(420, 760, 1.1), "#f6f3ea", "#fff")
    bank(p, 840, "#2f5e3e", rng, 6)
    return p


def moscow(rng):
    p = Picture("photo_moscow", [(0, "#c9d8ea"), (0.6, "#e8eef5"), (1, "#f7f2ea")], (1240, 230, 50, "#fffaf0"), "#fff2d6")
    city_row(p, rng, 700, "#b0b9c6", "#7d8796", "#fff3cf", 0.06, (60, 150), (40, 120), ("flat", "gable"))
    p.landmark(onion_domes(760, 770, 420), "#b0372f", "#fff")
    bank(p, 770, "#f2f4f7", rng, 6)
    p.path(rect(0, 840, W, 900), "#d9dee6")
    return p


def cape_town(rng):
    p = Picture("photo_cape_town", [(0, "#6aaee0"), (0.7, "#b8dcf2"), (1, "#f5f0e0")], (340, 200, 62, "#fffce8"))
    p.path(mesa(480, 1180, 720, 300), "#6f7c86")
    p.path(rect(560, 296, 1130, 312), "#f3f6f8", 0.8)
    city_row(p, rng, 720, "#c9c4b4", "#8f8b7c", "#fff", 0.0, (30, 90), (30, 80), ("flat", "slant"))
    p.water(760, [(0, "#2c87b5"), (1, "#145472")], "#e6f7ff", rng)
    bank(p, 860, "#d9c79a", rng, 8)
    return p


def bangkok(rng):
    p = Picture("photo_bangkok", [(0, "#ffb347"), (0.5, "#ff8a5c"), (1, "#ffd6a0")], (1200, 360, 90, "#fff0c2"), "#ffd48a")
    city_row(p, rng, 700, "#e08a62", "#b55e45", "#ffe9a8", 0.08, (80, 220), (50, 150), ("flat", "step"))
    p.landmark(stupa(560, 760, 500), "#8a3b2a", "#fff")
    p.water(760, [(0, "#c9704e"), (1, "#7a3b2c")], "#ffe2b0", rng)
    bank(p, 870, "#5a2a20", rng, 5)
    return p


def toronto(rng):
    p = Picture("photo_toronto", [(0, "#0f1d3d"), (0.65, "#34507e"), (1, "#7b8fb3")], (1320, 160, 36, "#eef2ff"), "#b8c8ff")
    city_row(p, rng, 680, "#2a3c63", "#16223d", "#ffe08a", 0.4, (120, 260), (90, 220), ("flat", "step"))
    p.landmark(needle_pod(700, 700, 640), "#0d1630", "#fff")
    p.water(700, [(0, "#1e3158"), (1, "#0a1328")], "#ffe08a", rng)
    bank(p, 880, "#070d1c", rng, 3)
    return p


def lisbon(rng):
    p = Picture("photo_lisbon", [(0, "#ffcf9b"), (0.55, "#ffb07c"), (1, "#ffe3c6")], (260, 300, 66, "#fff4d8"), "#ffe0a8")
    p.path(ridge(rng, 900, 160, 480, 8), "#e5a27e")
    city_row(p, rng, 690, "#f0c2a0", "#d98b6a", "#fff3d2", 0.06, (40, 110), (30, 90), ("gable", "flat"))
    p.water(690, [(0, "#5e9bb8"), (1, "#2e5d7a")], "#fff0d8", rng)
    p.landmark(arch_bridge_suspension(700, 1450, 660, 300), "#c0392b", "#fff")
    bank(p, 860, "#7a4a36", rng, 6)
    return p


def arch_bridge_suspension(x0, x1, deck, h):
    """Two towers with hanging main cables."""
    towers = rect(x0 - 16, deck - h, x0 + 16, deck + 60) + rect(x1 - 16, deck - h, x1 + 16, deck + 60)
    towers += rect(x0 - 22, deck - h * 0.55, x0 + 22, deck - h * 0.5) + rect(x1 - 22, deck - h * 0.55, x1 + 22, deck - h * 0.5)
    cx = (x0 + x1) / 2
    cable = (f"M{f(x0 - 300)} {f(deck)}Q{f(x0 - 120)} {f(deck - h * 0.5)} {f(x0)} {f(deck - h)}"
             f"Q{f(cx)} {f(deck + h * 0.9)} {f(x1)} {f(deck - h)}Q{f(x1 + 70)} {f(deck - h * 0.5)} {f(W)} {f(deck)}")
    hangers = ""
    for i in range(1, 16):
        t = i / 16
        x = x0 + (x1 - x0) * t
        y = (1 - t) ** 2 * (deck - h) + 2 * t * (1 - t) * (deck + h * 0.9) + t ** 2 * (deck - h)
        hangers += f"M{f(x)} {f(y)}V{f(deck)}"
    deck_line = f"M{f(x0 - 300)} {f(deck)}H{f(W)}"
    return [towers, ("stroke", cable, 6), ("stroke", hangers, 2), ("stroke", deck_line, 12)]


def dubai(rng):
    p = Picture("photo_dubai", [(0, "#f2d49b"), (0.6, "#f6e2b8"), (1, "#fbf3df")], (330, 250, 70, "#fffaea"), "#fff0c8")
    city_row(p, rng, 720, "#d5c3a0", "#a8916c", "#fff", 0.0, (100, 280), (60, 200), ("flat", "spire", "slant"), ("flat", "spire"))
    p.landmark(mega_spire(1050, 760, 720), "#7d6a4c", "#fff")
    bank(p, 780, "#e8cf9e", rng, 14)
    p.path(ridge(rng, 900, 30, 830, 6), "#d9b77f")
    return p


def singapore(rng):
    p = Picture("photo_singapore", [(0, "#23104a"), (0.55, "#6b2f86"), (1, "#e26d8d")], (250, 190, 34, "#ffeaf6"), "#f7a8d8")
    city_row(p, rng, 650, "#4a2a72", "#2a1747", "#9ff0ff", 0.38, (120, 280), (80, 220), ("flat", "slant"))
    p.landmark(three_towers(1000, 670, 330), "#1c0f33", "#fff")
    p.water(670, [(0, "#3b1f63"), (1, "#120828")], "#9ff0ff", rng)
    bank(p, 870, "#0c0519", rng, 3)
    return p


def hong_kong(rng):
    p = Picture("photo_hong_kong", [(0, "#8fc3d6"), (0.6, "#cfe6e8"), (1, "#eef3ea")], (1330, 170, 44, "#fdfdf2"), "#f4f6e0")
    p.path(peaks(rng, 660, 6, 470, 0.35), "#5f8f6a")
    city_row(p, rng, 640, "#9fb4bb", "#56707c", "#eaf6f8", 0.25, (160, 340), (130, 300), ("flat", "slant", "spire"),
             ("flat", "slant"), (30, 70))
    p.water(680, [(0, "#3f8d95"), (1, "#1c5560")], "#f0fbfb", rng)
    bank(p, 885, "#27433f", rng, 2)
    return p


def melbourne(rng):
    p = Picture("photo_melbourne", [(0, "#7ecfd8"), (0.6, "#c3ecea"), (1, "#f4f4e6")], (1260, 220, 54, "#fffde8"))
    city_row(p, rng, 690, "#9fbfc4", "#5e8f96", "#fff", 0.0, (90, 240), (60, 200), ("flat", "slant"), span=(0, 1300))
    p.landmark(tapered_tower(760, 730, 560), "#3b6a72", "#fff")
    p.water(720, [(0, "#3aa3b2"), (1, "#17606e")], "#eafcff", rng)
    bank(p, 850, "#d7c49a", rng, 10)
    return p


def berlin(rng):
    p = Picture("photo_berlin", [(0, "#9aa3b0"), (0.6, "#c6ccd3"), (1, "#e8e6e0")], (360, 240, 52, "#fbfaf5"), "#eceae2")
    city_row(p, rng, 720, "#a4a9b0", "#787e86", "#fff1c8", 0.08, (60, 160), (50, 130), ("flat", "gable"))
    p.landmark(sphere_needle(1020, 760, 640), "#4e555e", "#fff")
    p.landmark(gate(500, 780, 300, 200), "#6b6255", "#fff")
    bank(p, 780, "#5a5f66", rng, 3)
    p.path(rect(0, 860, W, 900), "#484c52")
    return p


def amsterdam(rng):
    p = Picture("photo_amsterdam", [(0, "#a9cfee"), (0.65, "#d7e8f4"), (1, "#f6f1e4")], (1320, 200, 50, "#fffbe8"))
    p.path(canal_houses(rng, -10, W + 10, 650), "#b0553f")
    p.path(windows(rng, [(x, 520, x + 60, 640) for x in range(0, W, 62)], 0.5, (10, 16)), "#f8efd8")
    p.water(650, [(0, "#5e7f8a"), (1, "#2b4650")], "#f3f0e0", rng)
    p.landmark(arch_bridge(560, 1040, 700, 45)[1:], "#3e3028", "#fff")
    bank(p, 870, "#3a2a22", rng, 3)
    return p


def vancouver(rng):
    p = Picture("photo_vancouver", [(0, "#5d8fb3"), (0.6, "#a9c7d9"), (1, "#e3ecef")], (300, 210, 48, "#fbfdff"))
    p.path(peaks(rng, 640, 5, 360, 0.3), "#6c8296")
    p.path(peaks(rng, 640, 9, 200, 0.2), "#4f6678")
    city_row(p, rng, 660, "#8fb3c2", "#4a7382", "#e8fbff", 0.15, (100, 240), (80, 200), ("flat", "slant"), span=(300, 1400))
    p.water(700, [(0, "#3e6f86"), (1, "#1b3a4b")], "#e8f6ff", rng)
    bank(p, 860, "#23402d", rng, 8)
    return p


def buenos_aires(rng):
    p = Picture("photo_buenos_aires", [(0, "#8ccbe8"), (0.6, "#cbe7f2"), (1, "#f2efe6")], (1250, 230, 62, "#fffae6"))
    city_row(p, rng, 720, "#c4c6c0", "#8b8f86", "#fff", 0.0, (70, 170), (60, 150), ("flat", "dome", "step"))
    p.landmark(obelisk(760, 790, 560), "#e9e4d8", "#fff")
    p.path(rect(0, 790, W, 900), "#6f8a5a")
    p.path(rect(0, 820, W, 860), "#8c8c86")
    return p


def sao_paulo(rng):
    p = Picture("photo_sao_paulo", [(0, "#b7c2b8"), (0.6, "#d9d7c4"), (1, "#ece4cf")], (1200, 260, 56, "#fbf6e4"), "#efe7cc")
    city_row(p, rng, 600, "#a9aea0", "#868a7c", "#fff", 0.0, (140, 300), (100, 260), ("flat", "step"), ("flat",), (30, 60))
    city_row(p, rng, 760, "#72766a", "#4e5248", "#f7efcf", 0.1, (80, 200), (60, 180), ("flat", "slant"), ("flat",), (30, 70))
    bank(p, 850, "#3c4a35", rng, 6)
    return p


def taipei(rng):
    p = Picture("photo_taipei", [(0, "#1b2d3a"), (0.55, "#3f6a6e"), (1, "#9cc3a8")], (300, 200, 38, "#f2fff4"), "#c7f2d2")
    p.path(ridge(rng, 900, 140, 430, 7), "#23474a")
    city_row(p, rng, 720, "#305a5c", "#173334", "#ffe9a0", 0.32, (60, 180), (50, 150), ("flat", "gable"))
    p.landmark(stacked_tower(980, 770, 680), "#0f2526", "#fff")
    bank(p, 800, "#0a1919", rng, 4)
    return p


def istanbul(rng):
    p = Picture("photo_istanbul", [(0, "#e8896b"), (0.5, "#f2b48a"), (1, "#f7dcc0")], (1280, 380, 76, "#ffeecc"), "#ffcc99")
    city_row(p, rng, 660, "#c98a78", "#9a5f56", "#ffe6b8", 0.05, (40, 100), (30, 90), ("flat", "dome", "gable"))
    p.landmark(mosque(620, 690, 420), "#5e3a3a", "#fff")
    p.water(700, [(0, "#a8676b"), (1, "#4e2f3c")], "#ffe0c0", rng)
    bank(p, 870, "#2e1c24", rng, 4)
    return p


def mexico_city(rng):
    p = Picture("photo_mexico_city", [(0, "#f4a259"), (0.55, "#f7c873"), (1, "#f5e6c4")], (760, 320, 70, "#fff5d8"), "#ffe29a")
    body, snow = cone(300, 640, 300, 230, 0.18)
    p.path(body, "#8a6f8e")
    p.path(snow, "#f6eef2")
    body, _ = cone(1350, 640, 340, 260)
    p.path(body, "#977c98")
    city_row(p, rng, 720, "#cf9a6a", "#a16a48", "#fff2c2", 0.05, (50, 140), (40, 110), ("flat", "slant"))
    p.landmark(column_statue(1000, 780, 520), "#d8b04c", "#fff")
    p.landmark(stepped_pyramid(470, 800, 380, 200), "#8f5838", "#fff")
    bank(p, 800, "#6b4a32", rng, 6)
    return p


def dublin(rng):
    p = Picture("photo_dublin", [(0, "#6f8f8a"), (0.6, "#a9c2b6"), (1, "#e2e8d8")], (1240, 240, 50, "#f6faf0"), "#e6efdc")
    p.path(ridge(rng, 900, 60, 560, 6), "#6f9a70")
    city_row(p, rng, 690, "#9aa89b", "#5f6e62", "#fff0c4", 0.1, (40, 110), (40, 100), ("flat", "gable", "slant"))
    p.water(700, [(0, "#4f6e6a"), (1, "#23383a")], "#eef6ea", rng)
    p.landmark(harp_bridge(300, 1300, 720, 330), "#f0f2ee", "#fff")
    bank(p, 870, "#26332c", rng, 4)
    return p


def las_vegas(rng):
    p = Picture("photo_las_vegas", [(0, "#14061f"), (0.55, "#4a1a5c"), (1, "#c2497a")], (1300, 170, 32, "#fff1c8"), "#ffd27a")
    p.path(peaks(rng, 700, 4, 220, 0.3), "#3a1648")
    city_row(p, rng, 720, "#3b1550", "#1e0a2c", "#ffcc4d", 0.5, (100, 240), (80, 200), ("flat", "slant", "step"))
    p.landmark(needle_pod(1050, 760, 520, 0.72), "#12051c", "#fff")
    shapes = [(480, 170, 200)]
    p.path(pyramid_group(shapes, 780), "#0c0414")
    p.stroke(f"M480 580V120", "#fff2b0", 6, 0.6)
    bank(p, 780, "#d9a066", rng, 4)
    p.path(rect(0, 820, W, 900), "#a66d45")
    return p


def rio_de_janeiro(rng):
    p = Picture("photo_rio_de_janeiro", [(0, "#3fb1e6"), (0.6, "#9edbf2"), (1, "#f0f6ea")], (1380, 180, 56, "#fffde6"))
    p.path(domes([(330, 200, 330), (520, 160, 210)], 700), "#3f6f4a")
    p.path(peaks(rng, 700, 4, 300, 0.3).replace("M0 700", "M700 700", 1), "#4c7d55")
    p.path(poly([(700, 700), (900, 420), (1000, 300), (1060, 420), (1300, 520), (W, 560), (W, 700)]), "#355e3f")
    p.path(statue_arms(1000, 232), "#eef4f2")
    p.water(700, [(0, "#1f93c9"), (1, "#0b5d86")], "#e6f8ff", rng, 820)
    d = "M0 900V820Q400 780 800 812T1600 800V900Z"
    p.path(d, "#f2d9a6")
    for x, h in ((160, 230), (1420, 200)):
        p.path(palm(x, 860, h), "#2e5a36")
    return p


def cairo(rng):
    p = Picture("photo_cairo", [(0, "#f08a4b"), (0.5, "#f6b26b"), (1, "#fbe0b0")], (1120, 420, 96, "#fff2c8"), "#ffd08a")
    shapes = [(420, 330, 380), (860, 260, 300), (1180, 150, 170)]
    p.path(pyramid_group(shapes, 740), "#c2874f")
    p.path(pyramid_shade(shapes, 740), "#9a6238", 0.85)
    bank(p, 740, "#e6b274", rng, 6)
    p.path(ridge(rng, 900, 30, 800, 5), "#d69a5e")
    for x, h in ((1380, 260), (1480, 210), (120, 230)):
        p.path(palm(x, 880, h, -12 if x > 800 else 14), "#5a3a24")
    return p


CITIES = [paris, tokyo, new_york, london, rome, barcelona, sydney, moscow, cape_town, bangkok, toronto, lisbon,
          dubai, singapore, hong_kong, melbourne, berlin, amsterdam, vancouver, buenos_aires, sao_paulo, taipei,
          istanbul, mexico_city, dublin, las_vegas, rio_de_janeiro, cairo]


def main():
    os.makedirs(OUT, exist_ok=True)
    for index, draw in enumerate(CITIES):
        picture = draw(random.Random(1000 + index))
        count = picture.write()
        print(f"{picture.name}: {count} elements")


if __name__ == "__main__":
    main()
