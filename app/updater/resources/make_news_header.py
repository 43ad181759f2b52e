#!/usr/bin/env python3
"""Draws the Info & News header picture (960 x 540, 8-bit RGB): a dark studio
with a perspective floor grid and a small hard-surface part (a rounded block
with a bored-out sphere, a chamfered ring and a bolt) ray-marched as a
distance field. The header stretches the picture to a much wider rectangle, so
the scene is drawn pre-stretched vertically by STRETCH. Writes news_header.png
beside this file; the build embeds it. Run it from this folder."""
import math
import struct
import zlib

W, H = 960, 540
STRETCH = 1.75            # vertical pre-stretch against the header's squash
FOV = math.radians(32)    # horizontal field of view


def clamp(x, lo=0.0, hi=1.0):
    return lo if x < lo else hi if x > hi else x


def smin(a, b, k):
    h = clamp(0.5 + 0.5 * (b - a) / k)
    return b + (a - b) * h - k * h * (1 - h)


def sdf(x, y, z):
    """The part, in millimetre-like units, z up."""
    # Rounded block.
    qx, qy, qz = abs(x) - 20, abs(y) - 14, abs(z - 8) - 7
    block = math.sqrt(max(qx, 0) ** 2 + max(qy, 0) ** 2 + max(qz, 0) ** 2) + min(max(qx, qy, qz), 0) - 2.5
    # A sphere bored out of its top face.
    bore = math.sqrt((x + 7) ** 2 + y ** 2 + (z - 17) ** 2) - 8.5
    d = max(block, -bore)
    # A ring standing on the right, blended into the block.
    px, pz = x - 13, z - 22
    ring = math.sqrt((math.sqrt(px * px + pz * pz) - 9) ** 2 + y * y) - 2.6
    d = smin(d, ring, 3.0)
    # A hexagon-ish bolt head at the front left.
    bx, by = abs(x + 8), abs(y + 2)
    hexd = max(bx * 0.866 + by * 0.5, by) - 3.2
    bolt = max(hexd, abs(z - 16.5) - 1.6)
    return min(d, bolt)


def normal(x, y, z):
    e = 0.02
    nx = sdf(x + e, y, z) - sdf(x - e, y, z)
    ny = sdf(x, y + e, z) - sdf(x, y - e, z)
    nz = sdf(x, y, z + e) - sdf(x, y, z - e)
    l = math.sqrt(nx * nx + ny * ny + nz * nz) or 1.0
    return nx / l, ny / l, nz / l


# Camera: orbiting the part from the front right, looking slightly down.
YAW, PITCH, DIST = math.radians(-38), math.radians(22), 340.0
CENTRE = (700, 215)     # where the part's centre appears in the picture
TARGET = (0.0, 0.0, 14.0)
CAM = (TARGET[0] + DIST * math.cos(PITCH) * math.sin(YAW) * -1,
       TARGET[1] - DIST * math.cos(PITCH) * math.cos(YAW),
       TARGET[2] + DIST * math.sin(PITCH))


def basis():
    fx, fy, fz = (TARGET[0] - CAM[0], TARGET[1] - CAM[1], TARGET[2] - CAM[2])
    l = math.sqrt(fx * fx + fy * fy + fz * fz)
    f = (fx / l, fy / l, fz / l)
    r = (f[1], -f[0], 0.0)
    rl = math.sqrt(r[0] ** 2 + r[1] ** 2)
    r = (r[0] / rl, r[1] / rl, 0.0)
    u = (r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0])
    return f, r, u


F, R, U = basis()
LIGHT = (-0.45, -0.55, 0.70)
LL = math.sqrt(sum(c * c for c in LIGHT))
LIGHT = tuple(c / LL for c in LIGHT)


def ray(px, py):
    t = math.tan(FOV / 2)
    sx = 2 * (px + 0.5 - CENTRE[0]) / W * t
    sy = 2 * (CENTRE[1] - py - 0.5) / H * t * H / W / STRETCH
    d = tuple(F[i] + R[i] * sx + U[i] * sy for i in range(3))
    l = math.sqrt(sum(c * c for c in d))
    return tuple(c / l for c in d)


def background(px, py, d):
    # Studio backdrop: a cool vertical gradient with a warm glow behind the part.
    v = py / H
    r, g, b = 30 - 14 * v, 34 - 15 * v, 44 - 19 * v
    gx, gy = (px - CENTRE[0]) / 360, (py - CENTRE[1]) / 230
    glow = math.exp(-(gx * gx + gy * gy) * 1.6)
    r += 46 * glow
    g += 26 * glow
    b += 8 * glow
    # Floor grid on z = 0, fading with distance.
    if d[2] < -1e-4:
        t = -CAM[2] / d[2]
        x, y = CAM[0] + d[0] * t, CAM[1] + d[1] * t
        fade = math.exp(-(t - DIST) / 200)
        for c, step, w, strength in ((x, 10, 0.08, 0.22), (y, 10, 0.08, 0.22), (x, 50, 0.14, 0.6), (y, 50, 0.14, 0.6)):
            m = abs((c / step + 0.5) % 1 - 0.5) * step
            line = clamp(1 - m / (w * t / 120 + 0.05)) * strength * min(fade, 1.0)
            r += 40 * line
            g += 48 * line
            b += 62 * line
        # The part's soft contact shadow.
        sh = math.exp(-((x + 4) ** 2 / 900 + y * y / 500))
        r, g, b = r * (1 - 0.5 * sh), g * (1 - 0.5 * sh), b * (1 - 0.5 * sh)
    # Vignette.
    vx, vy = px / W - 0.5, py / H - 0.5
    k = 1 - 0.55 * (vx * vx + vy * vy)
    return r * k, g * k, b * k


def shade(p, d):
    n = normal(*p)
    diff = max(sum(n[i] * LIGHT[i] for i in range(3)), 0)
    h = tuple(LIGHT[i] - d[i] for i in range(3))
    hl = math.sqrt(sum(c * c for c in h))
    highlight = max(sum(n[i] * h[i] / hl for i in range(3)), 0) ** 48
    rim = (1 - max(-sum(n[i] * d[i] for i in range(3)), 0)) ** 3
    # Ambient occlusion from five samples along the normal.
    ao = 1.0
    for i in range(1, 6):
        s = i * 0.9
        ao -= (s - sdf(p[0] + n[0] * s, p[1] + n[1] * s, p[2] + n[2] * s)) * 0.5 ** i * 0.25
    ao = clamp(ao)
    base = (168, 172, 182)
    sky = 0.35 + 0.25 * n[2]
    col = [base[i] * (0.18 * sky + 0.78 * diff) * (0.5 + 0.5 * ao) for i in range(3)]
    warm = (255, 160, 40)
    for i in range(3):
        col[i] += 210 * highlight + warm[i] * 0.55 * rim * ao
    return col


def march(d):
    t, closest, t_closest = DIST - 90, 1e9, 0.0
    for _ in range(96):
        p = (CAM[0] + d[0] * t, CAM[1] + d[1] * t, CAM[2] + d[2] * t)
        s = sdf(*p)
        if s < closest:
            closest, t_closest = s, t
        if s < 0.01:
            return p, 1.0
        t += s
        if t > DIST + 90:
            break
    # Coverage of a silhouette pixel from how close the ray passed.
    footprint = t_closest * 2 * math.tan(FOV / 2) / W
    cover = clamp(0.5 - closest / footprint)
    if cover > 0:
        p = (CAM[0] + d[0] * t_closest, CAM[1] + d[1] * t_closest, CAM[2] + d[2] * t_closest)
        return p, cover
    return None, 0.0


def render():
    rows = []
    for py in range(H):
        row = bytearray([0])
        for px in range(W):
            d = ray(px, py)
            bg = background(px, py, d)
            col = bg
            if 520 < px < 880 and 30 < py < 470:
                p, cover = march(d)
                if p:
                    s = shade(p, d)
                    col = [s[i] * cover + bg[i] * (1 - cover) for i in range(3)]
            row += bytes(int(clamp(c / 255) * 255 + 0.5) for c in col)
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xffffffff)
    head = struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    with open("news_header.png", "wb") as f:
        f.write(png(render()))
