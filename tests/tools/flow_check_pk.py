#!/usr/bin/python3
"""The rows that velt_flow types into the corona screen (block 9) for "ПЭС №3" in May 2015, and
the checks of the tables after each step, made with python3-dbfread and the corona formulas
worked out here on their own. The commands are those of flow_check.py, with the stage "shares"
(the corona monthly shares changed in the distribution screen). Corona writes no sheet.
"""
import math
import sys

import flow_check as fc
from flow_check import near, num, report, rnd

fc.ENTERPRISE = 3
PERIOD, YEAR, DAYS = fc.PERIOD, fc.YEAR, fc.DAYS

# Typed as the user types them; "konstr" is the name chosen from the construction list.
fc.ROWS = {
    "pk": [
        {"name": "ВЛ Новая", "unom": "110", "sf": "1", "l": "1", "nl": "1", "td": "0", "ts": "0",
         "ti": "0", "otkl": "0", "konstr": "110ст"},
        {"name": "ВЛ 220 кВ", "unom": "220", "sf": "300", "l": "100", "nl": "1", "td": "20", "ts": "10",
         "ti": "2", "otkl": "0", "konstr": "220ст"},
        {"name": "ВЛ Низкая", "unom": "69,9", "sf": "120", "l": "10", "nl": "1", "td": "0", "ts": "0",
         "ti": "0", "otkl": "0", "konstr": "110жб"},
    ],
}
NUMERIC = {"unom", "sf", "l", "nl", "td", "ts", "ti", "otkl"}
NAMES = ["110ст", "110ст/2ц", "110жб", "110жб/2ц", "154", "154/2ц", "220ст", "220ст/2ц", "220жб",
         "220жб/2ц", "220-3пр", "330-2пр", "500-3пр", "500-8пр", "750-5пр", "750-4пр"]
# Per construction: ss, wx, wd, wc, wi, zone 4 (of the rows typed here).
CONSTRUCTION = {1: (120, 0.013, 0.17, 0.04, 0.69, 0.72), 3: (120, 0.018, 0.3, 0.06, 1.1, 1.15),
                7: (300, 0.3, 5.4, 1.5, 16.5, 13.3)}
# The shares the flow types into the distribution screen: May 0.1, December 0.0666.
SHARES = {5: 0.1, 12: 0.0666}


def share(workdir):
    return fc.table(workdir, "popr_k")[0]["p%d" % PERIOD]


def expected(workdir):
    """Rows computed (None for a skipped one) with their level, and the totals by level."""
    rows = []
    for t in fc.ROWS["pk"]:
        unom, sf, l, nl = (num(t[f]) for f in ("unom", "sf", "l", "nl"))
        td, ts, ti, otkl = (num(t[f]) for f in ("td", "ts", "ti", "otkl"))
        if unom < 70:
            rows.append(None)
            continue
        U = [u for u in (110, 154, 220, 330, 500, 750) if u / 1.18 < unom < u * 1.18][0]
        r = unom / U
        ku = max(0.0, 6.88 * r * r - 5.88 * r)
        c = NAMES.index(t["konstr"]) + 1
        ss, wx, wd, wc, wi, zone4 = CONSTRUCTION[c]
        T = l * ss / sf * (DAYS - otkl)
        if td + ts + ti == 0:
            dw = rnd(ku * zone4 * share(workdir) * T / DAYS, 1)
            d = 25 / math.sqrt(nl)
        else:
            dw = rnd(ku * 0.01 * T * (wx * (100 - td - ts - ti) + wd * td + wc * ts + wi * ti) * 0.024, 1)
            d = 15 / math.sqrt(nl)
        rows.append({"dw": dw, "dwmx": rnd(dw * (1 + d * 0.02), 1), "dwmn": rnd(dw * (1 - d * 0.02), 1),
                     "level": "110" if U <= 154 else "220" if U <= 330 else "500", "konstr": c})

    def total(part):
        s = sum(r["dw"] for r in part)
        q = sum((r["dwmx"] - r["dwmn"]) ** 2 for r in part)
        return (0.0, 0.0, 0.0) if not s else (s, s - math.sqrt(q) / 2, s + math.sqrt(q) / 2)

    done = [r for r in rows if r]
    return rows, total(done), {c: total([r for r in done if r["level"] == c]) for c in ("110", "220", "500")}


def check_typed(workdir, table, got, name="name"):
    for i, (t, r) in enumerate(zip(fc.ROWS["pk"], got), 1):
        report(r["npp"] == i, "%s row %d npp=%s" % (table, i, r["npp"]))
        for f, v in t.items():
            if f == "konstr":
                ok = r[f] == NAMES.index(v) + 1
            elif f == "name":
                ok = (r[name] or "").strip() == v
            else:
                ok = near(r[f], num(v))
            report(ok, "%s row %d %s=%r (typed %r)" % (table, i, f, r[name if f == "name" else f], v))


def check_rows(workdir):
    got = fc.enterprise_rows(workdir, "pk")
    report(len(got) == len(fc.ROWS["pk"]), "pk: %d rows of enterprise 3" % len(got))
    check_typed(workdir, "pk", got)


def check_shares(workdir):
    p = fc.table(workdir, "popr_k")[0]
    for m, v in SHARES.items():
        report(near(p["p%d" % m], v, 0.00001), "popr_k p%d=%s (typed %s)" % (m, p["p%d" % m], v))
    total = sum(p["p%d" % m] for m in range(1, 13))
    report(near(p["p13"], total, 0.00001) and near(p["p13"], 1, 0.00001), "popr_k p13=%s (sum %s)" % (p["p13"], total))


def check_calc(workdir):
    rows, (s, lo, hi), levels = expected(workdir)
    got = fc.enterprise_rows(workdir, "pk")
    check_typed(workdir, "pk", got)
    for i, (e, r) in enumerate(zip(rows, got), 1):
        if e is None:
            report(not r["nmec"], "pk row %d skipped: nmec=%s" % (i, r["nmec"]))
            continue
        for f in ("dw", "dwmn", "dwmx"):
            report(near(r[f], e[f]), "pk row %d %s=%s (expected %.1f)" % (i, f, r[f], e[f]))
        report(r["nmec"] == PERIOD and r["ngod"] == YEAR, "pk row %d period" % i)
    main = [m for m in fc.table(workdir, "main") if m["nom"] == 3][0]
    report(near(main["pkmn"], lo, 0.0051), "main.pkmn=%s (expected %.4f)" % (main["pkmn"], lo))
    report(near(main["pkmx"], hi, 0.0051), "main.pkmx=%s (expected %.4f)" % (main["pkmx"], hi))
    d = [x for x in fc.table(workdir, "dw_u") if x["nom"] == 3][0]
    for code, (ls, llo, lhi) in levels.items():
        for f, v in (("pk%smn" % code, llo), ("pk" + code, ls), ("pk%smx" % code, lhi)):
            report(near(d[f], v, 0.0051), "dw_u.%s=%s (expected %.4f)" % (f, d[f], v))


def check_archive(workdir):
    rows, (s, lo, hi), levels = expected(workdir)
    arx = [r for r in fc.table(workdir, "arx_pk") if r["nom"] == 3 and r["nmec"] == PERIOD and r["ngod"] == YEAR]
    report(len(arx) == len(rows), "arx_pk: %d rows" % len(arx))
    check_typed(workdir, "arx_pk", arx, "names")
    key = "%2d/%d" % (PERIOD, YEAR)
    sums = [r for r in fc.table(workdir, "arx_sum") if r["mes_god"] == key and r["nomz"] == 9 and r["nom"] == 3]
    report(len(sums) == 1, "arx_sum: %d record(s) of block 9" % len(sums))
    if not sums:
        return
    a = sums[0]
    # Whole numbers: each row's loss rounded, the bounds rounded.
    sr = sum(rnd(r["dw"], 0) for r in rows if r)
    report(near(a["sr"], sr), "arx_sum sr=%s (expected %s)" % (a["sr"], sr))
    report(near(a["mn"], rnd(lo, 0)) and near(a["mx"], rnd(hi, 0)), "arx_sum mn=%s mx=%s" % (a["mn"], a["mx"]))
    report(not a["sn"] and not a["kol"], "arx_sum sn=%s kol=%s" % (a["sn"], a["kol"]))
    for code, (ls, llo, lhi) in levels.items():
        for f, v in (("u%smn" % code, llo), ("u%s" % code, ls), ("u%smx" % code, lhi)):
            report(near(a[f], v, 0.0051), "arx_sum %s=%s (expected %.2f)" % (f, a[f], v))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "rows":
        for r in fc.ROWS[sys.argv[2]]:
            print("\t".join("%s=%s" % kv for kv in r.items()))
        return 0
    if len(sys.argv) < 4 or sys.argv[1] != "check":
        print(__doc__, file=sys.stderr)
        return 100
    workdir, stage = sys.argv[2], sys.argv[3]
    {"period": lambda: fc.check_period(workdir),
     "rows": lambda: check_rows(workdir),
     "shares": lambda: check_shares(workdir),
     "calc": lambda: check_calc(workdir),
     "archive": lambda: check_archive(workdir),
     "sheet": lambda: report(True, "corona writes no sheet")}[stage]()
    return min(fc.failures, 99)


if __name__ == "__main__":
    sys.exit(main())
