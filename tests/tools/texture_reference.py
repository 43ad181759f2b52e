#!/usr/bin/env python3
"""Reference values of the CPU noise and surface textures, computed straight
from their formulas in single precision, apart from the C++ code under test.

Every operation is done in double precision and rounded to the nearest float32,
which gives the float32 result exactly for +, -, *, / and sqrt. sin and atan2
are rounded from the double results, so they can differ from the C runtime's
sinf and atan2f by one unit in the last place; the tests allow for that where
those functions are used. Run it by hand: python3 texture_reference.py
"""
import math
import struct


def f(x):
    """Round to the nearest float32."""
    return struct.unpack('<f', struct.pack('<f', x))[0]


def hexf(x):
    return '0x%08x' % struct.unpack('<I', struct.pack('<f', x))[0]


def add(a, b): return f(a + b)
def sub(a, b): return f(a - b)
def mul(a, b): return f(a * b)
def div(a, b): return f(a / b)


def frac(x):  # toward zero
    return sub(x, float(math.trunc(x)))


def mix(a, b, t):
    return add(mul(a, sub(1.0, t)), mul(b, t))


def clamp(x, lo, hi):
    return lo if x < lo else (hi if x > hi else x)


C = {k: f(v) for k, v in dict(
    h=0.1031, k=33.33, n1=0.55, n2=0.30, n3=0.15, s2=2.07, s3=4.19,
    two_pi=6.2831855, w_warp_xy=0.18, w_warp_z=0.05, w_warp=4.5, w_ring=0.65,
    w_fib_xy=1.6, w_fib_z=0.12, w_rings=0.72, w_fibres=0.28,
    p_staves=14.0, p_seam_start=0.9, p_seam_width=0.1, p_seed_y=3.7, p_seed_z=1.3,
    p_g=19.0, p_warp_xy=0.22, p_warp_z=0.06, p_warp=3.8, p_freq=4.2, p_dir=0.4,
    p_ring=0.7, p_ring_base=0.3, p_tint=0.78, p_tint_seed=0.44, p_seam_dark=0.85,
    m1=0.65, m1x=0.12, m1yz=3.5, m2=0.35, m2x=0.06, m2yz=9.0,
    c1=0.65, c1s=0.35, c2=0.35, c2s=2.2,
    dark=0.28, dark_seam=0.12, light=1.22, var=0.55, seam_rough=0.25,
    scale_step=0.01).items()}


def hash31(x, y, z):
    qx, qy, qz = frac(mul(C['h'], x)), frac(mul(C['h'], y)), frac(mul(C['h'], z))
    d = add(add(mul(qx, add(qy, C['k'])), mul(qy, add(qz, C['k']))), mul(qz, add(qx, C['k'])))
    rx, ry, rz = add(qx, d), add(qy, d), add(qz, d)
    return frac(mul(add(rx, ry), rz))


def value_noise3(x, y, z):
    i = [float(math.floor(v)) for v in (x, y, z)]
    fr = [sub(v, iv) for v, iv in zip((x, y, z), i)]
    u = [mul(mul(t, t), sub(3.0, mul(2.0, t))) for t in fr]

    def h(a, b, c):
        return hash31(add(i[0], a), add(i[1], b), add(i[2], c))
    x00 = mix(h(0, 0, 0), h(1, 0, 0), u[0])
    x10 = mix(h(0, 1, 0), h(1, 1, 0), u[0])
    x01 = mix(h(0, 0, 1), h(1, 0, 1), u[0])
    x11 = mix(h(0, 1, 1), h(1, 1, 1), u[0])
    return mix(mix(x00, x10, u[1]), mix(x01, x11, u[1]), u[2])


def fbm3(x, y, z):
    a = mul(C['n1'], value_noise3(x, y, z))
    b = mul(C['n2'], value_noise3(mul(C['s2'], x), mul(C['s2'], y), mul(C['s2'], z)))
    c = mul(C['n3'], value_noise3(mul(C['s3'], x), mul(C['s3'], y), mul(C['s3'], z)))
    return add(add(a, b), c)


def pattern(kind, scale, x, y, z):
    """Pattern value and seam at pattern point (x, y, z)."""
    if kind == 1:  # Wood
        warp = mul(C['w_warp'], fbm3(mul(C['w_warp_xy'], x), mul(C['w_warp_xy'], y), mul(C['w_warp_z'], z)))
        r = f(math.sqrt(add(mul(x, x), mul(y, y))))
        rings = add(mul(0.5, f(math.sin(mul(C['two_pi'], add(mul(C['w_ring'], r), warp))))), 0.5)
        fibres = value_noise3(mul(C['w_fib_xy'], x), mul(C['w_fib_xy'], y), mul(C['w_fib_z'], z))
        return add(mul(C['w_rings'], rings), mul(C['w_fibres'], fibres)), 0.0
    if kind == 2:  # WoodPlanks
        staves = clamp(mul(C['p_staves'], scale), 6.0, 48.0)
        sf = mul(add(div(f(math.atan2(y, x)), C['two_pi']), 0.5), staves)
        ident = float(math.floor(sf))
        edge = mul(2.0, abs(sub(frac(sf), 0.5)))
        seam = clamp(div(sub(edge, C['p_seam_start']), C['p_seam_width']), 0.0, 1.0)
        seed = hash31(ident, C['p_seed_y'], C['p_seed_z'])
        g = mul(C['p_g'], seed)
        warp = mul(C['p_warp'], fbm3(mul(C['p_warp_xy'], add(x, g)), mul(C['p_warp_xy'], add(y, g)),
                                     mul(C['p_warp_z'], add(z, g))))
        arg = mul(C['p_freq'], add(add(mul(C['p_dir'], x), mul(C['p_dir'], y)), warp))
        rings = add(mul(0.5, f(math.sin(arg))), 0.5)
        tint = add(C['p_tint'], mul(C['p_tint_seed'], seed))
        pat = mul(mul(add(mul(C['p_ring'], rings), C['p_ring_base']), tint), sub(1.0, mul(C['p_seam_dark'], seam)))
        return pat, seam
    if kind == 3:  # BrushedMetal
        a = value_noise3(mul(C['m1x'], x), mul(C['m1yz'], y), mul(C['m1yz'], z))
        b = value_noise3(mul(C['m2x'], x), mul(C['m2yz'], y), mul(C['m2yz'], z))
        return add(mul(C['m1'], a), mul(C['m2'], b)), 0.0
    if kind == 5:  # Concrete
        a = fbm3(mul(C['c1s'], x), mul(C['c1s'], y), mul(C['c1s'], z))
        b = value_noise3(mul(C['c2s'], x), mul(C['c2s'], y), mul(C['c2s'], z))
        return add(mul(C['c1'], a), mul(C['c2'], b)), 0.0
    raise ValueError(kind)


def surface_texture(kind, strength_field, scale_field, var_field, q, base, base_rough):
    strength = div(float(strength_field), 255.0)
    scale = mul(float(scale_field), C['scale_step'])
    var = div(float(var_field), 255.0)
    pat, seam = pattern(kind, scale, *[mul(scale, v) for v in q])
    dark_f = add(C['dark'], mul(C['dark_seam'], sub(1.0, seam)))
    pc = clamp(pat, 0.0, 1.0)
    col = []
    for b in base:
        tex = mix(mul(b, dark_f), min(mul(C['light'], b), 1.0), pc)
        col.append(mix(b, tex, strength))
    rough = clamp(add(add(base_rough, mul(mul(sub(0.5, pat), var), C['var'])), mul(C['seam_rough'], seam)), 0.02, 1.0)
    return col, rough


def show(name, value):
    print('%-48s %.9g  %s' % (name, value, hexf(value)))


if __name__ == '__main__':
    for p in [(0, 0, 0), (1, 2, 3), (-30, -28, 29), (12.5, -7.25, 100), (0.3, 0.7, 0.1)]:
        p = tuple(f(v) for v in p)
        show('hash31%s' % (p,), hash31(*p))
    for p in [(0.5, 0.5, 0.5), (1.25, 2.75, -3.5), (10.1, 20.2, 30.3), (-0.4, 0.6, 7.9)]:
        p = tuple(f(v) for v in p)
        show('value_noise3%s' % (p,), value_noise3(*p))
    for p in [(3.3, -1.7, 0.25), (100.5, 42.125, 7.75)]:
        p = tuple(f(v) for v in p)
        show('fbm3%s' % (p,), fbm3(*p))
    base = tuple(f(v) for v in (0.6, 0.4, 0.2))
    rough = f(0.45)
    for kind, q in [(1, (13.0, -4.5, 2.0)), (1, (-2.25, 7.5, -11.0)),
                    (2, (10.0, 3.0, 5.0)), (2, (-6.5, -9.25, 1.5)), (2, (10.0, 0.0, 3.0)),
                    (2, (10.0, 1.27, 3.0)),
                    (3, (25.0, 1.3, -0.7)), (3, (-3.0, 0.45, 2.2)),
                    (5, (4.4, 5.5, 6.6)), (5, (-12.0, 0.5, 3.25))]:
        q = tuple(f(v) for v in q)
        col, r = surface_texture(kind, 200, 137, 180, q, base, rough)
        print('kind %d q=%s' % (kind, q))
        for i, c in enumerate(col):
            show('  col[%d]' % i, c)
        show('  rough', r)
