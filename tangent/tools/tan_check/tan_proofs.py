#!/usr/bin/python3
"""Recomputes the error bounds stated beside the tangent's code, with mpmath, from the constants
as the code holds them (velqua_tan_values prints them), and fails when a stated figure is not
an upper bound of what it bounds.

    velqua_tan_values | /usr/bin/python3 tan_proofs.py [--source DIR]

Each check is named where the code states its figures ("tan_proofs.py, check NAME"); the script
also fails when a check's name is no longer cited in the sources (DIR: the tangent's folder,
found beside this script by default). What it recomputes: the digits and pieces of pi/2 and 2/pi,
every table row against tan at its point, the series' and polynomials' approximation errors over
their intervals (Taylor remainders bounded term by term), the fused table's coefficients against
the true Taylor coefficients, the reductions' constants and error terms, and the sums of the
stated parts of each bound. The counts of roundings in the analyses are taken as stated; what
they multiply is recomputed.
"""
import os
import sys
from fractions import Fraction

from mpmath import mp, mpf, tan, pi, log, cosh, acosh, sin, floor, fabs, factorial, nstr

mp.prec = 320
here = os.path.dirname(os.path.abspath(__file__))
failures = []
current = None


def log2(v):
    return log(fabs(v), 2) if v != 0 else mpf("-inf")


def bound(what, measured, stated_log2):
    """Passes when |measured| <= 2^stated_log2."""
    ok = fabs(measured) <= mpf(2) ** stated_log2
    line = "  %-68s %9s <= 2^%s" % (what, "2^" + nstr(log2(measured), 6), stated_log2)
    print(line if ok else line + "   NOT AN UPPER BOUND")
    if not ok:
        failures.append("%s: %s" % (current, what))


def claim(what, ok):
    print("  %-68s %s" % (what, "holds" if ok else "DOES NOT HOLD"))
    if not ok:
        failures.append("%s: %s" % (current, what))


def rn(v, bits=53):
    """v rounded to nearest with `bits` significant bits."""
    with mp.workprec(bits):
        return +v


def significant_bits(d):
    m, e = mpf(d).man_exp if d != 0 else (0, 0)
    return int(m).bit_length() if m else 0


def sum_parts(*logs):
    return sum(mpf(2) ** l for l in logs)


# The constants, as velqua_tan_values prints them.
values, rows = {}, {}
for line in sys.stdin:
    name, *fields = line.split()
    parsed = [float.fromhex(f) if "p" in f else int(f, 0) for f in fields]
    if "[" in name:
        base, index = name[:-1].split("[")
        rows.setdefault(base, {})[int(index)] = parsed
    else:
        values[name] = parsed[0]
if not values:
    sys.exit("tan_proofs.py: no constants on standard input (velqua_tan_values | tan_proofs.py)")
X = {k: mpf(v) if isinstance(v, float) else v for k, v in values.items()}
steps = values["kTableSteps"]


# tan's Taylor coefficients at a, from T = tan a: the k-th derivative is P_k(T), P_0 = T and
# P_(k+1) = P_k' (1 + T^2); c_k = P_k(T) / k!.
def derivative_polynomials(n):
    P = [[0, 1]]
    for _ in range(n):
        p = P[-1]
        d = [j * p[j] for j in range(1, len(p))] + [0, 0, 0]
        nxt = [0] * (len(p) + 1)
        for j, c in enumerate(d):
            if c:
                nxt[j] += c
                nxt[j + 2] += c
        while nxt and nxt[-1] == 0:
            nxt.pop()
        P.append(nxt)
    return P


POLYS = derivative_polynomials(42)


def taylor(T, n):
    out = []
    for k in range(n + 1):
        value = mpf(0)
        for c in reversed(POLYS[k]):
            value = value * T + c
        out.append(value / factorial(k))
    return out


# tan's coefficients at 0, exact: c_(2n-1) = 2^(2n) (2^(2n) - 1) |B_2n| / (2n)!.
TAN0 = [Fraction(0)] * 62
for k, c in enumerate(taylor(mpf(0), 41)):
    TAN0[k] = c


def series_error(coefficients, t_max):
    """A bound on |tan t - (t + t^3 (C3 + t^2 (C5 + t^2 C7)))| / |t| over 0 < |t| <= t_max: the
    sum of |c_k - C_k| t^(k-1), each term growing with |t|, plus the tail past degree 41, below
    3.3 (2/pi)^(k+1) t^(k-1) a term."""
    C = {1: mpf(1), 3: coefficients[0], 5: coefficients[1], 7: coefficients[2]}
    total = sum(fabs(TAN0[k] - C.get(k, 0)) * t_max ** (k - 1) for k in range(1, 42))
    q = (2 * t_max / pi) ** 2
    total += mpf(3.3) * (2 / pi) ** 43 * t_max ** 42 / (1 - q)
    return total


checks = []


def check(name):
    def register(f):
        checks.append((name, f))
        return f
    return register


@check("two-over-pi")
def two_over_pi():
    with mp.workprec(2400):
        v = 2 / pi
        words = rows["kTwoOverPi"]
        claim("kTwoOverPi: the first %d words of 2/pi" % len(words),
              all(int(floor(v * mpf(2) ** (32 * (w + 1)))) % 2 ** 32 == words[w][0] for w in words))
        h = pi / 2
        half = rows["kHalfPi"]
        claim("kHalfPi: pi/2's integer word and its first %d fraction words" % (len(half) - 1),
              all(int(floor(h * mpf(2) ** (32 * w))) % 2 ** 32 == half[w][0] for w in half))
        # the windows for ax = m 2^e: 2/pi's bits from weight 2^-e on, 64 to a word
        for table in ("kTwoOverPiWindows", "kCoarseTwoOverPiWindows"):
            good = True
            for biased, ws in rows[table].items():
                e = biased - 1075
                for k in range(3):
                    good &= int(floor(v * mpf(2) ** (e + 63 + 64 * k))) % 2 ** 64 == ws[k]
            claim("%s: each row 2/pi's 192 bits from its exponent on" % table, good)


@check("half-pi-pieces")
def half_pi_pieces():
    h = pi / 2
    p1, p2, p3, p4 = X["kHalfPi1"], X["kHalfPi2"], X["kHalfPi3"], X["kHalfPi4"]
    claim("kHalfPi1, kHalfPi2, kHalfPi3 of 33 significant bits at most",
          max(significant_bits(values[k]) for k in ("kHalfPi1", "kHalfPi2", "kHalfPi3")) <= 33)
    bound("pi/2 - (kHalfPi1 + kHalfPi2 + kHalfPi3 + kHalfPi4)", h - (p1 + p2 + p3 + p4), -150)
    bound("pi/2 - (kHalfPi1 + kHalfPi2 + kHalfPiTail)", h - (p1 + p2 + X["kHalfPiTail"]), -121)
    bound("pi/2 - (kHalfPiHi + kHalfPiLo)", h - (X["kHalfPiHi"] + X["kHalfPiLo"]), -107)
    claim("kTwoOverPiDouble is 2/pi rounded", rn(2 / pi) == X["kTwoOverPiDouble"])
    claim("kHalfPiHi, kHalfPiLo: pi/2 and its rest rounded",
          rn(h) == X["kHalfPiHi"] and rn(h - X["kHalfPiHi"]) == X["kHalfPiLo"])


@check("tables")
def tables():
    worst_tan = worst_secant = mpf(0)
    good = True
    for i, (hi, lo, shi, slo) in rows["kTanTable"].items():
        a = mpf(i) / steps
        t = tan(a)
        s = 1 + t * t
        good &= rn(t) == hi and rn(t - hi) == lo and rn(s) == shi and rn(s - shi) == slo
        if i:
            worst_tan = max(worst_tan, fabs((hi + mpf(lo)) / t - 1))
        worst_secant = max(worst_secant, fabs((shi + mpf(slo)) / s - 1))
    claim("kTanTable: tan a, 1 + tan^2 a and their rests rounded to nearest", good)
    bound("kTanTable's tan a as a pair, relative error", worst_tan, -100)
    bound("kTanTable's 1 + tan^2 a as a pair, relative error", worst_secant, -100)

    good = True
    worst_tan = worst_secant = mpf(0)
    for i, (ts, tl, shs, sls) in rows["kTanSplitTable"].items():
        a = mpf(i) / steps
        t = tan(a)
        s = 1 + t * t
        T, Sh, Sl = mpf(ts) * steps, mpf(shs) * steps, mpf(sls) * steps
        good &= rn(t) == T and rn(t - T) == tl and rn(s, 27) == Sh and rn(s - Sh) == Sl
        if i:
            worst_tan = max(worst_tan, fabs((T + tl) / t - 1))
        worst_secant = max(worst_secant, fabs((Sh + Sl) / s - 1))
    claim("kTanSplitTable: tan a, 1 + tan^2 a to 27 bits, their rests; scaled by 1/512", good)
    bound("kTanSplitTable's tan a as a pair, relative error", worst_tan, -100)
    bound("kTanSplitTable's 1 + tan^2 a as a pair (a 27-bit head), relative error", worst_secant,
          -80)
    last = 614  # r <= 1.2
    t = tan(mpf(last) / steps)
    claim("T <= 2.567 and S <= 7.59 at a = 614/512, the last point up to 1.2",
          t <= mpf("2.567") and 1 + t * t <= mpf("7.59"))

    good = True
    for i, f in rows["kFusedTable"].items():
        ts, tl, shs, sls = rows["kTanSplitTable"][i]
        good &= f[0] == ts * steps and f[1] == tl and mpf(f[2]) + f[3] == mpf(shs) + sls
        good &= rn(mpf(shs) + sls) == f[2]
    claim("kFusedTable: T, Tl as the split table's, Sd + Sdl = (Sh + Sl)/512 exactly", good)


@check("tiny")
def tiny():
    x = X["kTiny"]  # (tan x - x) / x grows with |x|
    claim("tan x > x for 0 < x < kTiny", tan(x) > x)
    bound("(tan x - x) / x for |x| < kTiny (tan x itself rounds to x)", (tan(x) - x) / x, -55.5)


@check("series")
def series():
    C = (X["kTanSeries3"], X["kTanSeries5"], X["kTanSeries7"])
    exact = (mpf(1) / 3, mpf(2) / 15, mpf(17) / 315)
    t_max = mpf(2) ** -10 * (1 + mpf(2) ** -30)  # the table's half step, and rl beside it
    truncation = series_error(exact, t_max)
    bound("tan t - (t + t^3/3 + 2t^5/15 + 17t^7/315), over |t|, |t| <= 2^-10", truncation, -85.5)
    bound("the same for the quick path", truncation, -85)
    bound("with kTanSeries3, 5, 7 as rounded, over |t|", series_error(C, t_max), -75.5)
    claim("kTanSeries3, 5, 7: 1/3, 2/15, 17/315 rounded to nearest",
          all(rn(e) == c for e, c in zip(exact, C)))
    bound("the first stage's delta = tan t - t at |t| = 2^-10", tan(t_max) - t_max, -31.5)


@check("taylor-coefficients")
def taylor_coefficients():
    worst = mpf(0)
    zeros_ok = True
    for i, c in rows["taylorCoefficients"].items():
        true = taylor(tan(mpf(i) / steps), 8)
        for k in range(3, 9):
            if true[k] == 0:
                zeros_ok &= c[k - 1] == 0
            else:
                worst = max(worst, fabs(c[k - 1] / true[k] - 1))
    claim("taylorCoefficients: zero where tan's coefficient is (a = 0, even k)", zeros_ok)
    bound("taylorCoefficients' c_3..c_8 from T rounded, relative error", worst, -49.8)


def fused_ranges():
    """Each polynomial point's TH = 512 th: the point nearest r kPolynomialSteps."""
    s = X["kPolynomialSteps"]
    out = {}
    last = int(floor(X["kDirectLimit"] * s + mpf(1) / 2))
    for i in range(0, last + 1):
        high = steps * (i + mpf(1) / 2) / s - i
        low = mpf(0) if i == 0 else steps * (i - mpf(1) / 2) / s - i
        out[i] = (low, high)
    return out


@check("fused-polynomial")
def fused_polynomial():
    ranges = fused_ranges()
    widest = max(h for _, h in ranges.values())
    lowest = min(l for i, (l, _) in ranges.items() if i > 0)
    bound("the largest TH - 1/2 (TH <= 1/2 + 2^-8.7)", widest - mpf(1) / 2, -8.7)
    claim("from the second point on TH > -1/2 + 2^-19", lowest > -mpf(1) / 2 + mpf(2) ** -19)
    bound("the first point's TH - 1/2", ranges[0][1] - mpf(1) / 2, -18.99)
    # T - hi exact: T + S th stays within [T/2, 2T] from the second point on
    sterbenz = True
    for i, (low, high) in ranges.items():
        if i == 0:
            continue
        T = mpf(rows["kFusedTable"][i][0])
        S = 1 + tan(mpf(i) / steps) ** 2
        sterbenz &= T + S * low / steps >= T / 2 and T + S * high / steps <= 2 * T
    claim("T/2 <= T + S th <= 2T at every point past the first", sterbenz)
    # the fold of E8 TH^8: |T8(2 TH) - 1| 2^-15 |E8| is the part left out
    x = 2 * widest
    t8 = cosh(8 * acosh(x))
    claim("|T8(2 TH)| <= 1.32 over the range (%s at most)" % nstr(t8, 5), t8 <= mpf("1.32"))
    fold_factor = mpf(2) ** -15 * max(t8 - 1, 2)  # T8 ranges over [-1, T8(x)]
    bound("the fold's error over |E8|", fold_factor, -13.8)

    high_terms = high_tilts = truncation = fold = unfolded = coefficient = e2 = table = mpf(0)
    for i, (low, high) in ranges.items():
        a = mpf(i) / steps
        T = tan(a)
        c = taylor(T, 32)

        def relative(f):
            # f(|th|) over tan(a + th), f growing with |th|: below the point at its lowest th,
            # above it over tan a; on the first point each term over tan th grows with th
            if i == 0:
                return f(high / steps) / tan(high / steps)
            return max(f(-low / steps) / tan(a + low / steps), f(high / steps) / T)

        h = relative(lambda t: sum(fabs(c[k]) * t ** k for k in range(2, 9)))
        high_terms = max(high_terms, h)
        if a <= mpf("0.7"):
            high_tilts = max(high_tilts, h)
        truncation = max(truncation, relative(
            lambda t: sum(fabs(c[k]) * t ** k for k in range(9, 32)) + 2 * fabs(c[32]) * t ** 32))
        E8 = c[8] / mpf(steps) ** 8
        fold = max(fold, relative(lambda t: fold_factor * fabs(E8)))
        unfolded = max(unfolded, relative(lambda t: fabs(E8) * (t * steps) ** 8))
        f = rows["kFusedTable"][i]
        E = {k: mpf(f[4 + k - 2]) for k in range(2, 8)}
        true = {k: c[k] / mpf(steps) ** k for k in range(2, 8)}
        true[2] += E8 / 256
        true[4] -= E8 * 5 / 64
        true[6] += E8 / 2
        coefficient = max(coefficient, relative(
            lambda t: sum(fabs(E[k] - true[k]) * (t * steps) ** k for k in range(3, 8))))
        if true[2]:
            e2 = max(e2, fabs(E[2] / true[2] - 1))
        # T + Tl and (Sd + Sdl) 512 against tan a and 1 + tan^2 a
        dT = fabs(mpf(f[0]) + f[1] - T)
        dS = fabs((mpf(f[2]) + f[3]) * steps - (1 + T * T))
        table = max(table, relative(lambda t: dT + dS * t))
    bound("the terms in TH^2 on, over tan(a + th)", high_terms, -17.05)
    bound("the same up to 0.7", high_tilts, -18.7)
    bound("the series past TH^8, over tan(a + th)", truncation, -77)
    bound("the fold's error, over tan(a + th)", fold, -74.35)
    bound("E8 TH^8 itself (without the fold), over tan(a + th)", unfolded, -68.4)
    bound("E3..E7's errors times TH^k, over tan(a + th)", coefficient, -75.3)
    bound("E2 against S T / 2^18 plus its share of E8, relative (rounded once)", e2, -52.99)
    bound("the table's own errors (T, S as pairs), over tan(a + th)", table, -80)
    six = 6 * mpf(2) ** -53 * high_terms
    bound("six roundings of the terms in TH^2 on", six, -67.46)
    bound("the whole: roundings, E3..E7, fold, truncation, rl's term, the table",
          sum_parts(-67.46, -75.3, -74.35, -77, -73.5, -80, -100), -67.4)


@check("even-tangent")
def even_tangent():
    worst = worst_quarter = mpf(0)
    th = mpf(2) ** -10
    for i in range(0, 615):
        a = mpf(i) / steps
        T = tan(a)
        S = 1 + T * T
        for t in ((th / 2, th) if i == 0 else (-th, -th / 2, th / 2, th)):
            d = 1 / (1 - T * t)
            delta = tan(t) - t
            terms = S * d * (T * t * t + d * delta + T * d * d * delta * delta)
            ratio = fabs(terms / tan(a + t))
            worst = max(worst, ratio)
            if i <= 402:
                worst_quarter = max(worst_quarter, ratio)
    bound("S d (T th^2 + d delta + T d^2 delta^2) over the whole, up to 1.2", worst, -17.05)
    bound("the same up to pi/4", worst_quarter, -18.9)
    nine = 9 * mpf(2) ** -53 * worst
    bound("nine roundings of those terms", nine, -66.9)
    bound("the whole: those, the rest of S th, the low parts' sums",
          sum_parts(-66.9, -75, -69.9, -70), -66.5)
    bound("the whole up to pi/4", 9 * mpf(2) ** -53 * worst_quarter + sum_parts(-75, -69.9, -70),
          -67.8)
    r = X["kDirectLimit"]
    bound("2r / sin 2r for r up to 1.2, over 3.6", max(2 * r / sin(2 * r) / mpf("3.6"), 0), 0)


@check("cotangent")
def cotangent():
    bound("the quotient: D, N, N - qs D, the rest over D", sum_parts(-72.5, -80, -71.8, -71.2),
          -69.5)
    bound("fused: N - q0 D's three roundings in place of 2^-71.8", mpf(2) ** -73.5, -71.8)


@check("rounding-tests")
def rounding_tests():
    margin = mpf(2) ** -54 * (1 - 1 / X["kTestScale"])
    bound("the first stage's test: the margin under u, over yh (so 2 x 2^-66 fits)",
          2 * mpf(2) ** -66 / margin, 0)
    bound("the margin itself, over 2^-64 / (1 + 2^-10)",
          margin / (mpf(2) ** -64 / X["kTestScale"]), 0)
    bound("fused probes: 2^-66 and the inner sums' 2^-70 inside E = 2^-65 hi",
          (mpf(2) ** -66 * (1 + mpf(2) ** -17) + mpf(2) ** -70) / mpf(2) ** -65, 0)
    bound("the quick path's tan(a + t): the reduction, tan t, the last term",
          sum_parts(-72, -71.6, -69.2), -68.5)
    bound("the quick path's test bound over kQuickError", mpf(2) ** -68.5 / mpf(2) ** -67, 0)
    bound("the quick path's -cot(a + t) over kQuickError", mpf(2) ** -70.5 / mpf(2) ** -67, 0)
    # each first-stage routine within the 2^-66 the test assumes, with its reduced argument's
    # error 3.6 times (Cody-Waite by pi 2^-88, the plain wide reduction 2^-103, the half-pi
    # pair 2^-83; the fused wide one's 2^-95.6 in tan r already)
    worst = max(sum_parts(-66.5) + mpf("3.6") * sum_parts(-88),
                sum_parts(-66.5) + mpf("3.6") * sum_parts(-103),
                sum_parts(-67.4) + sum_parts(-95.6),
                sum_parts(-69.5) + mpf("3.6") * sum_parts(-83))
    bound("the first stage's worst routine, its reduction included", worst, -66)


@check("reduction-constants")
def reduction_constants():
    scale = pi / 2 * (1 - mpf(2) ** -18) * mpf(2) ** 63
    bound("kPointScale against 512 pi (1 - 2^-18) 2^53, relative", X["kPointScale"] / scale - 1,
          -54.7)
    bound("the table point from the fraction's bits: 615 x that, the cuts",
          615 * (mpf(2) ** -54.7 + mpf(2) ** -64) + mpf(2) ** -53, -45)
    r = pi / 2 * X["kSmallFraction"] / mpf(2) ** 63
    claim("kSmallFraction: |r| below 1.199578, within kDirectLimit (%s)" % nstr(r, 10),
          r <= mpf("1.199578") and r <= X["kDirectLimit"])
    claim("pi/2 - |r| past kSmallFraction within pi/4 + 2^-32",
          pi / 2 - r <= pi / 4 + mpf(2) ** -32)
    k_pi = floor(X["kCodyWaiteLimit"] / pi + 1)
    k_half = floor(X["kCodyWaiteLimit"] * 2 / pi + 1)
    bound("Cody-Waite by pi: k kPi2 below 2^20", k_pi * 2 * X["kHalfPi2"], -14.5)
    bound("Cody-Waite by pi: k kPi1 + kPi2 + kPiTail's remainder",
          k_pi * (pi - 2 * (X["kHalfPi1"] + X["kHalfPi2"] + X["kHalfPiTail"])), -101.6)
    bound("Cody-Waite by pi: k kPiTail's rounding", k_pi * 2 * X["kHalfPiTail"] * mpf(2) ** -53,
          -102)
    bound("Cody-Waite by pi: all", sum_parts(-101.6, -102, -102), -100)
    bound("Cody-Waite by pi: past the floor 2^-12, over |r|", mpf(2) ** -100 / X["kCodyWaiteFloor"],
          -88)
    bound("Cody-Waite by pi/2: k times the pieces' remainder and kHalfPi4's rounding",
          k_half * (pi / 2 - (X["kHalfPi1"] + X["kHalfPi2"] + X["kHalfPi3"] + X["kHalfPi4"])) +
          k_half * X["kHalfPi4"] * mpf(2) ** -53, -130)
    for x, stated in ((mpf(float.fromhex("0x1.6c6cbc45dc8dep+5")), "-60.5"),
                      (mpf(6381956970095103) * mpf(2) ** 797, "-60.9")):
        with mp.workprec(1400):
            h = pi / 2
            left = fabs(x - floor(x / h + mpf(1) / 2) * h)
        claim("%s leaves 2^%s of pi/2's multiple" % (nstr(x, 8), stated),
              nstr(log2(left), 3) == stated)
    bound("the half-pi stage's pair past kFastFloor, over |r|", mpf(2) ** -107 / X["kFastFloor"],
          -83)


@check("wide-reductions")
def wide_reductions():
    floor_ = mpf(2) ** -33  # the fraction past the floor, |r| at least 2^-33 pi/2
    # reduceWide: m < 2^53 times the digits left out, under one unit of bit 2^-191 each
    short = mpf(2) ** 53 * mpf(2) ** -191
    bound("reduceWide: the product short by m units of 2^-191", short, -138)
    bound("reduceWide: that over the fraction past the floor", short / floor_, -105)
    bound("reduceWide: r, with the pair's 106 bits, pi/2's pair and the products' roundings",
          short / floor_ + mpf(2) ** -106 + mpf(2) ** -107 / (pi / 2) + 2 * mpf(2) ** -106, -103)
    # fusedReduceWideByPi: m 2^s < 2^60, ones' complement 2^-191 more, the pair's 105 bits
    short = mpf(2) ** 60 * mpf(2) ** -191
    bound("fused: the product short by m 2^s units of 2^-191", short, -131)
    bound("fused: that over the fraction past the floor", short / floor_, -98)
    r = short / floor_ + mpf(2) ** -191 / floor_ + mpf(2) ** -104 + mpf(2) ** -107 / (pi / 2) \
        + 2 * mpf(2) ** -106
    bound("fused: r over itself, the pair's 105 bits and pi/2's pair and products", r, -97.5)
    bound("fused: r's absolute error, |r| <= pi/2", mpf(2) ** -97.5 * pi / 2, -96.8)
    bound("fused: 3.6 times r's in tan r or cot r", mpf("3.6") * mpf(2) ** -97.5, -95.6)
    bound("fused: the cotangent's floor 2^-12 over r's absolute error",
          mpf(2) ** -96.8 / X["kCodyWaiteFloor"], -84.8)


@check("exact-path")
def exact_path():
    u = (pi / 4) ** 2
    j = 1
    while u ** j / factorial(2 * j) >= mpf(2) ** (-32 * 12):
        j += 1
    claim("sin and cos to 12 words: at most 40 terms (%d)" % j, j <= 40)
    bound("40 terms of under 5u each, and the rest, in units u", mpf(40 * 5 + 40), 8)
    bound("a's and a midpoint times cos r's errors together, in units u",
          sum_parts(9.5, 11.6), 12)
    bits = values["kDecisionBits"]
    claim("2^12 u under 2^(kDecisionBits - 2), kDecisionBits = %d" % bits, 12 <= bits - 2)


def cited(name):
    for folder, _, files in os.walk(source):
        for f in files:
            if f.endswith((".h", ".cpp")):
                with open(os.path.join(folder, f)) as text:
                    if "check " + name in text.read():
                        return True
    return False


source = os.path.normpath(os.path.join(here, "..", ".."))
if "--source" in sys.argv:
    source = sys.argv[sys.argv.index("--source") + 1]
for name, run in checks:
    current = name
    print("check %s:" % name)
    run()
    if not cited(name):
        print("  not cited in the sources (\"check %s\")" % name)
        failures.append("%s: not cited" % name)
if failures:
    print("tangent proofs: %d failed:" % len(failures))
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("tangent proofs: every stated figure is an upper bound")
