#!/usr/bin/python3
"""Checks of the desktop walk through block 4 (velt_flow WORKDIR OUTDIR substations).

  flow_check_sne.py values RECORD      the boxes the walk types into f_sne, FIELD=VALUE a line
  flow_check_sne.py check WORKDIR STAGE

The tables are read with python3-dbfread; the figures are worked out here again from the
typed counters, January 2015, climate zone 3, with the norm boxes unticked. Prints one line a
check; the exit status is the number of failures.
"""
import sys

import dbfread

# What the walk types, by record: the enterprise record and two substations of "ПЭС №2".
TYPED = {
    "enterprise": {"n35": 10, "n110_10": 4, "nopu110_10": 2, "n220": 1, "nm35": 6, "nb110": 2,
                   "nkz35": 3, "npb": 1, "npz": 2, "nkp": 12, "nks": 3, "ntd": 2, "std7": 32.5,
                   "nsk": 1, "ssk": 15, "spl": 0.42},
    "ПС Северная": {"n220": 1, "nb220": 3, "nkz220": 2, "nts": 2, "sts": 250},
    "ПС Южная": {"n110_35": 1, "nopu110_35": 1, "nper110_35": 0, "nm110": 4, "npn110": 2, "npsk": 1},
}
COPIED = {"n220": "nopu220", "n330": "nopu330", "n500": "nopu500"}

D = 31 / 365          # January of a non-leap year
KM1, KM2, KM3 = 0.152, 0.171, 0.12
KT1, KT2 = 1.25, 1.5

CLASSES = ["35", "110_10", "110_35", "220", "330", "500"]
# wv, wv1, wt1, wt2, dwt, wobt per substation class
T1 = [(0.4, 2.2, 14.3, 7.0, 4.2, 6.7), (1.5, 2.2, 20.2, 11.0, 9.3, 13.6), (3.0, 3.3, 0.0, 18.0, 21.9, 29.4),
      (6.0, 7.1, 14.4, 0.0, 0, 78.7), (12.0, 7.4, 14.4, 0.0, 0, 185.0), (24.0, 7.4, 16.0, 0.0, 0, 193.7)]
VOLTS = ["35", "110", "220", "330", "500"]
# wek, wp, wot2, wmt (zone 3), wbt (zone 3) per equipment voltage
T2 = [(4.5, 2.4, 1.1, 0.7, 9.0), (7.5, 3.5, 1.1, 2.2, 9.0), (9.0, 0.0, 1.8, 10.0, 12.0),
      (26.0, 0.0, 0.0, 0, 16.0), (30.6, 0.0, 0.0, 0, 20.0)]
KRUN = (1.2, 0.45, 0.7, 1.8)

failures = 0


def ok(cond, text):
    global failures
    print(("ok   " if cond else "FAIL ") + text)
    if not cond:
        failures += 1


def counters(name):
    c = dict(TYPED[name])
    for f, to in COPIED.items():
        if f in c:
            c[to] = c[f]
    return c


def expected(c):
    g = lambda f: c.get(f, 0)
    N = [g("n" + k) for k in CLASSES]
    NOPU = [g("nopu" + k) for k in CLASSES]
    NPER = [g("nper35"), g("nper110_10"), g("nper110_35"), 0, 0, 0]
    NM = [g("nm35"), g("nm110"), g("nm220"), 0, 0]
    NB = [g("nb" + v) for v in VOLTS]
    NKZ = [g("nkz35"), g("nkz110"), g("nkz220"), 0, 0]
    NPN = [g("npn35"), g("npn110"), 0, 0, 0]
    w = {}
    w["wupr"] = sum((T1[i][4] * NPER[i] + T1[i][5] * (N[i] - NPER[i])) * D for i in range(6))
    w["wopu"] = sum(KT1 * KM1 * (T1[i][2] * NOPU[i] + T1[i][3] * (N[i] - NOPU[i])) for i in range(6)) \
        + (143 * g("spl") + 4 * g("npz")) * KT1 * KM1
    w["wo"] = sum(T1[i][0] * N[i] * KM3 + T1[i][1] * N[i] * D for i in range(6)) + w["wopu"]
    w["wb"] = sum(T2[i][3] * NM[i] + T2[i][4] * NB[i] for i in range(5)) * KM2
    w["wot"] = KT2 * sum(T2[i][2] * NKZ[i] for i in range(5)) * KM2
    w["wbb"] = sum(T2[i][1] * NPN[i] * D + T2[i][0] * NB[i] * D for i in range(5)) + 15.0 * g("npb") * KM1 * KT1
    w["wz"] = (KRUN[0] * g("nkp") + KRUN[1] * g("nkrz") + KRUN[2] * g("nks") + KRUN[3] * g("nkb")) * KM2
    w["wob"] = w["wz"] + w["wb"] + w["wot"]
    w["wtr"] = (7 * g("ntd") + 0.28 * g("std7") + 75 * g("nts") + 1.3 * g("sts")) * D
    w["wsk"] = (39 * g("npsk") + 54 * g("npsk2")) * KT1 * KM1 + (40 * g("nsk") + 2.7 * g("ssk")) * D
    return w


def rnd(x, n=2):
    from decimal import Decimal, ROUND_HALF_UP
    return float(Decimal(repr(x)).quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP))


TOTAL_FIELDS = ["wo", "wtr", "wb", "wz", "wsk", "wot", "wbb", "wupr"]
TWO_DECIMALS = {"wot", "wupr", "wob", "wbb"}


def rows(workdir, table):
    return [{k.lower(): v for k, v in r.items()} for r in dbfread.DBF(f"{workdir}/{table}.dbf", encoding="cp1251")]


def record(workdir, nom1=None, nazv=None):
    for r in rows(workdir, "sne"):
        if r["nom"] == 2 and (nom1 is None or r["nom1"] == nom1) and (nazv is None or r["nazv"].strip() == nazv):
            return r
    return None


def check_record(workdir, name, nom1=None):
    r = record(workdir, nom1=nom1, nazv=None if name == "enterprise" else name)
    ok(r is not None, f"sne holds the record {name}")
    if r is None:
        return None, None
    c = counters(name)
    for f, v in c.items():
        ok(abs((r[f] or 0) - v) < 1e-9, f"{name}: {f} = {r[f]} as typed ({v})")
    w = expected(c)
    for f, v in w.items():
        tol = 0.005 if f in TWO_DECIMALS else 0.00005
        ok(abs(r[f] - v) <= tol + 1e-12, f"{name}: {f} = {r[f]} (by hand {v:.6f})")
    ok(r["nmec"] == 1 and r["ngod"] == 2015, f"{name}: computed for 1/2015 ({r['nmec']}/{r['ngod']})")
    return r, w


def check_archive(workdir, r, sr):
    nom1 = r["nom1"]
    arx = [a for a in rows(workdir, "arx_sne") if a["nom"] == 2 and a["nom1"] == nom1 and a["nmec"] == 1 and a["ngod"] == 2015]
    ok(len(arx) == 1, f"arx_sne holds one row of nom1 {nom1} for 1/2015 ({len(arx)})")
    if arx:
        for f in ["wo", "wopu", "wtr", "wb", "wot", "wz", "wob", "wbb", "wsk", "wupr"]:
            ok(abs(arx[0][f] - r[f]) < 1e-9, f"arx_sne {f} = {arx[0][f]} as in sne")
        ok(arx[0]["nazv"] == r["nazv"], f"arx_sne nazv \"{arx[0]['nazv']}\"")
    tot = [a for a in rows(workdir, "arx_sum") if a["nom"] == 2 and a["nomz"] == 4 and a["nom1"] == nom1]
    ok(len(tot) == 1, f"arx_sum holds one row of block 4, nom1 {nom1} ({len(tot)})")
    if tot:
        ok(tot[0]["mes_god"] == " 1/2015", f"arx_sum mes_god \"{tot[0]['mes_god']}\"")
        ok(abs(tot[0]["sr"] - sr) < 0.00006, f"arx_sum sr = {tot[0]['sr']} (expected {sr})")


def main():
    if sys.argv[1] == "values":
        for f, v in TYPED[sys.argv[2]].items():
            print(f"{f}={str(v).replace('.', ',')}")
        return 0
    workdir, stage = sys.argv[2], sys.argv[3]
    if stage == "period":
        r = rows(workdir, "rasper")[0]
        ok(r["tper"] == 1 and r["y"] == 2015, f"rasper holds 1/2015 ({r['tper']}/{r['y']})")
    elif stage == "enterprise":
        r, w = check_record(workdir, "enterprise", nom1=0)
        if r:
            total = sum(rnd(w[f]) for f in TOTAL_FIELDS)
            m = [x for x in rows(workdir, "main") if x["nom"] == 2][0]
            ok(abs(m["snesr"] - total) < 1e-9, f"main.snesr = {m['snesr']} (sum of rounded components {total})")
            check_archive(workdir, r, m["snesr"])
    elif stage in ("ПС Северная", "ПС Южная"):
        r, w = check_record(workdir, stage)
        if r:
            check_archive(workdir, r, rnd(sum(r[f] for f in TOTAL_FIELDS)))
    elif stage == "sum":
        subs = [record(workdir, nazv=n) for n in ("ПС Северная", "ПС Южная")]
        t = record(workdir, nom1=999)
        ok(t is not None and t["nazv"].strip() == "Сумма ПС", "sne holds \"Сумма ПС\"")
        for f in ["wo", "wopu", "wtr", "wb", "wot", "wz", "wbb", "wsk", "wupr", "n220", "nb220", "nm110", "nts", "sts"]:
            s = sum(x[f] for x in subs)
            ok(abs(t[f] - s) < 0.0002, f"Сумма ПС: {f} = {t[f]} (sum {s})")
        T = sum(t[f] for f in TOTAL_FIELDS)
        check_archive(workdir, t, T)
    elif stage == "deleted":
        ok(record(workdir, nazv="ПС Южная") is None, "ПС Южная is gone from sne")
        ok(record(workdir, nazv="ПС Северная") is not None, "ПС Северная stays")
        arx = [a for a in rows(workdir, "arx_sne") if a["nom"] == 2 and a["nazv"].strip() == "ПС Южная"]
        ok(len(arx) == 1, "the archive of ПС Южная stays")
    else:
        ok(False, "unknown stage " + stage)
    return failures


if __name__ == "__main__":
    sys.exit(main())
